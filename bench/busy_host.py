"""A busy host for the benchmarks: many processes and many sockets of both
address families, all held by processes other than the one measuring.

    with busy_host(processes=1000, tcp_sockets=1000) as host:
        ...  # host.process_holder, host.socket_holder, host.sockets

One holder process forks `processes` children that sleep until the holder
ends (they are the holder's children, not ours, as on a real host). With
`family=N`, N of those processes are instead the children of one of them
(host.family_parent), for what walks a process tree. A second
holder opens `tcp_sockets` loopback TCP sockets, half IPv4 and half IPv6:
a few listeners and connected pairs (both ends held), closed with a reset so
that no TIME_WAIT rows outlive the host. Both holders and everything they
hold go away when the block ends.
"""

import contextlib
import os
import subprocess
import sys

PROCESS_HOLDER = r"""
import os, signal, sys, time
count, family = int(sys.argv[1]), int(sys.argv[2])

def sleeper():
    pid = os.fork()
    if pid == 0:
        signal.pause()
        os._exit(0)
    return pid

children = []
family_parent = 0
if family:
    # A parent of `family` sleepers, which ends them when it is killed.
    ready_read, ready_write = os.pipe()
    family_parent = os.fork()
    if family_parent == 0:
        os.close(ready_read)
        grandchildren = [sleeper() for _ in range(family)]
        signal.signal(signal.SIGTERM, lambda *_: None)
        os.write(ready_write, b"x")
        signal.pause()
        for pid in grandchildren:
            os.kill(pid, signal.SIGKILL)
        for pid in grandchildren:
            os.waitpid(pid, 0)
        os._exit(0)
    os.close(ready_write)
    os.read(ready_read, 1)
children.extend(sleeper() for _ in range(count - family - (1 if family else 0)))
print(len(children) + (family + 1 if family else 0), family_parent, flush=True)
try:
    sys.stdin.read()
finally:
    if family_parent:
        os.kill(family_parent, signal.SIGTERM)
        os.waitpid(family_parent, 0)
    for pid in children:
        os.kill(pid, signal.SIGKILL)
    for pid in children:
        os.waitpid(pid, 0)
"""

SOCKET_HOLDER = r"""
import resource, socket, struct, sys
wanted = int(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < wanted + 64:
    resource.setrlimit(resource.RLIMIT_NOFILE, (wanted + 64, max(wanted + 64, hard)))
held = []
linger_reset = struct.pack("ii", 1, 0)
for family, loopback in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
    per_family = wanted // 2
    listeners = []
    for _ in range(max(1, per_family // 50)):
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.bind((loopback, 0))
        listener.listen(512)
        listeners.append(listener)
    held.extend(listeners)
    for i in range((per_family - len(listeners)) // 2):
        listener = listeners[i % len(listeners)]
        client = socket.create_connection(listener.getsockname()[:2])
        server, _ = listener.accept()
        for end in (client, server):
            end.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger_reset)
        held.extend((client, server))
print(len(held), flush=True)
sys.stdin.read()
"""


class _Holder:
    def __init__(self, program, *arguments):
        self.process = subprocess.Popen([sys.executable, "-c", program, *map(str, arguments)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            raise RuntimeError("a busy-host holder could not start what it holds "
                               "(process or open-file limits?)")
        self.held, *self.details = map(int, line.split())
        self.pid = self.process.pid

    def close(self):
        self.process.stdin.close()
        self.process.wait()


class BusyHost:
    def __init__(self, process_holder, socket_holder):
        self.process_holder = process_holder
        self.socket_holder = socket_holder

    @property
    def processes(self):
        return self.process_holder.held if self.process_holder else 0

    @property
    def family_parent(self):
        """The pid of the parent of the family, or None without one."""
        return self.process_holder.details[0] or None if self.process_holder else None

    @property
    def sockets(self):
        return self.socket_holder.held if self.socket_holder else 0


@contextlib.contextmanager
def busy_host(processes=1000, tcp_sockets=1000, family=0):
    """Holds the processes and sockets for the length of the block."""
    if family and family + 1 > processes:
        raise ValueError("the family and its parent are among the processes")
    holders = []
    try:
        process_holder = _Holder(PROCESS_HOLDER, processes, family) if processes else None
        holders.append(process_holder)
        socket_holder = _Holder(SOCKET_HOLDER, tcp_sockets) if tcp_sockets else None
        holders.append(socket_holder)
        yield BusyHost(process_holder, socket_holder)
    finally:
        for holder in holders:
            if holder is not None:
                holder.close()


if __name__ == "__main__":
    with busy_host() as host:
        print(f"holding {host.processes} processes under pid {host.process_holder.pid} and "
              f"{host.sockets} sockets in pid {host.socket_holder.pid}; "
              f"{len(os.listdir('/proc'))} /proc entries")
