"""Runs one kernel network trace scenario in a process of its own and
prints what it saw as one JSON line; its standard error carries the trace's
"[ETW] " lines. Used by test_network_trace.py:

    python trace_driver.py traffic     # as root: counts known transfers
    python trace_driver.py namespace   # the same, as root in a pid namespace of its own
    python trace_driver.py denied      # without capabilities
    python trace_driver.py thread_limit  # as root: no thread to be had at first
"""

import json
import os
import socket
import subprocess
import sys
import time

import hostlens

SMALL_WRITES = 1000
SMALL_SIZE = 100
LARGE_WRITES = 2
LARGE_SIZE = 1 << 20
TOTAL = SMALL_WRITES * SMALL_SIZE + LARGE_WRITES * LARGE_SIZE

# Two pairs at once, each sending this many bytes in 64-byte writes that
# are read 64 bytes at a time.
PAIR_WRITES = 1 << 18
PAIR_SIZE = 64

# A receiver: listens, reads exactly the total from one connection in reads
# of at most the read size, says so, and keeps its sockets until its
# standard input ends.
RECEIVER = """
import socket, sys
family, host, total, read_size = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
listener = socket.create_server((host, 0), family=family)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
received = 0
while received < total:
    received += len(connection.recv(read_size))
print(received, flush=True)
sys.stdin.read()
"""

# Connects, sends the bytes and exits at once: a few milliseconds, most
# likely before the trace next takes its sums (every 100 ms or so).
EXITING_SENDER = """
import socket, sys
connection = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
connection.sendall(b"x" * int(sys.argv[2]))
"""
EXITING_TOTAL = 123_456

# Holds an idle IPv4 listener, says so, and keeps it until its standard
# input ends.
IDLE = """
import socket, sys
idle = socket.create_server(("127.0.0.1", 0))
print("ready", flush=True)
sys.stdin.read()
"""

# A sender: keeps a listening IPv4 socket, connects to the receiver, sends
# the small writes one by one and then the large ones, says so, and keeps
# its sockets until its standard input ends.
SENDER = """
import socket, sys
family, host, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
small_writes, small_size, large_writes, large_size = map(int, sys.argv[4:8])
idle = socket.create_server(("127.0.0.1", 0))
connection = socket.create_connection((host, port))
for _ in range(small_writes):
    connection.sendall(b"s" * small_size)
for _ in range(large_writes):
    connection.sendall(b"L" * large_size)
print("sent", flush=True)
sys.stdin.read()
"""


def child(code, *args):
    return subprocess.Popen([sys.executable, "-c", code, *map(str, args)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)


def rows(pid):
    return [[s.pid, s.fd, s.protocol, s.local_addr, s.remote_addr, s.bytes_sent,
             s.bytes_received] for s in hostlens.get_process_socket_stats(pid)]


def trace_threads():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return names.count("etw-net-trace")


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


class Probe:
    """A loopback connection of this process, to see its own traffic."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.client = socket.create_connection(self.listener.getsockname())
        self.server, _ = self.listener.accept()

    def exchange(self):
        self.client.sendall(b"p")
        self.server.recv(1)


def start_pairs(family, host, count, writes, read_size):
    """Starts count receivers and their senders at once; writes are the
    sender's (small writes, small size, large writes, large size). Returns
    the (sender, receiver) pairs once every byte was received."""
    total = writes[0] * writes[1] + writes[2] * writes[3]
    receivers = [child(RECEIVER, int(family), host, total, read_size) for _ in range(count)]
    ports = [int(receiver.stdout.readline()) for receiver in receivers]
    senders = [child(SENDER, int(family), host, port, *writes) for port in ports]
    for sender, receiver in zip(senders, receivers):
        assert sender.stdout.readline().strip() == "sent"
        assert int(receiver.stdout.readline()) == total
    return list(zip(senders, receivers))


def transfer(family, host):
    """Runs a receiver and a sender of the known transfer; returns both, once
    all was received."""
    writes = (SMALL_WRITES, SMALL_SIZE, LARGE_WRITES, LARGE_SIZE)
    ((sender, receiver),) = start_pairs(family, host, 1, writes, 1 << 16)
    return sender, receiver


def settled_rows(pid, index, total=TOTAL):
    """The rows of pid once the total at index of the first row reaches
    total, or after a few seconds."""
    wait_for(lambda: (r := rows(pid)) and r[0][index] >= total, 5)
    return rows(pid)


def process_at(pid, attempts=200):
    """A new idle process with the given pid, or None: as root, the next pid
    the kernel hands out can be set (ns_last_pid); another process starting
    at that moment may take it, so this tries a few times."""
    for _ in range(attempts):
        with open("/proc/sys/kernel/ns_last_pid", "w") as last_pid:
            last_pid.write(str(pid - 1))
        process = child(IDLE)
        if process.pid == pid:
            assert process.stdout.readline().strip() == "ready"
            return process
        process.stdin.close()
        process.wait()
    return None


def exited_sender():
    """The pid of a process that sent EXITING_TOTAL bytes and exited, and
    the totals a later process with the same pid shows (None when no
    process could be started with that pid)."""
    with socket.create_server(("127.0.0.1", 0)) as listener:
        sender = subprocess.Popen([sys.executable, "-c", EXITING_SENDER,
                                   str(listener.getsockname()[1]), str(EXITING_TOTAL)])
        connection, _ = listener.accept()
        with connection:
            while connection.recv(1 << 16):
                pass
    assert sender.wait() == 0
    successor = process_at(sender.pid)
    if successor is None:
        return sender.pid, None
    try:
        return sender.pid, settled_rows(successor.pid, 5, EXITING_TOTAL)
    finally:
        successor.stdin.close()
        successor.wait()


def wait_for_the_trace(probe):
    """Whether the trace counts this process's own traffic within a few
    seconds (the first query starts it)."""
    me = os.getpid()
    return wait_for(lambda: (probe.exchange(), rows(me))[1][0][5] > 0, 10)


def traffic():
    me = os.getpid()
    probe = Probe()
    first = rows(me)
    started = wait_for_the_trace(probe)
    for _ in range(3):
        hostlens.get_process_socket_stats(me)

    result = {"total": TOTAL, "first": first, "started": started}
    children = []
    try:
        sender, receiver = transfer(socket.AF_INET, "127.0.0.1")
        children += [sender, receiver]
        result["sender"] = settled_rows(sender.pid, 5)
        result["receiver"] = settled_rows(receiver.pid, 6)
        sender6, receiver6 = transfer(socket.AF_INET6, "::1")
        children += [sender6, receiver6]
        result["sender6"] = settled_rows(sender6.pid, 5)
        result["receiver6"] = rows(receiver6.pid)
        all_totals = hostlens._get_traffic_totals()
        result["all_totals"] = [list(all_totals.get(process.pid, ()))
                                for process in (sender, receiver, sender6, receiver6)]

        pairs = start_pairs(socket.AF_INET, "127.0.0.1", 2, (PAIR_WRITES, PAIR_SIZE, 0, 0),
                            PAIR_SIZE)
        children += [process for pair in pairs for process in pair]
        pair_total = PAIR_WRITES * PAIR_SIZE
        result["pair_total"] = pair_total
        result["pairs"] = [(settled_rows(sender.pid, 5, pair_total)[0][5:],
                            settled_rows(receiver.pid, 6, pair_total)[0][5:])
                           for sender, receiver in pairs]
    finally:
        for process in children:
            process.stdin.close()
            process.wait()
    result["exited_total"] = EXITING_TOTAL
    result["exited_pid"], result["successor"] = exited_sender()
    result["events_lost"] = hostlens._get_network_trace_events_lost()
    result["trace_threads"] = trace_threads()
    return result


def child_of(parent_pid):
    """The pid of the one child of a process, once it has one."""
    def children():
        with open(f"/proc/{parent_pid}/task/{parent_pid}/children") as listed:
            return [int(pid) for pid in listed.read().split()]
    wait_for(children, 5)
    (pid,) = children()
    return pid


def nested_transfer():
    """The known IPv4 transfer, sent from a pid namespace nested below this
    one to a receiver of this one. Returns the processes to end and the
    sender's pid here, once all was received."""
    receiver = child(RECEIVER, int(socket.AF_INET), "127.0.0.1", TOTAL, 1 << 16)
    port = int(receiver.stdout.readline())
    nesting = subprocess.Popen(
        ["unshare", "--pid", "--fork", sys.executable, "-c", SENDER, str(int(socket.AF_INET)),
         "127.0.0.1", str(port), str(SMALL_WRITES), str(SMALL_SIZE), str(LARGE_WRITES),
         str(LARGE_SIZE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert nesting.stdout.readline().strip() == "sent"
    assert int(receiver.stdout.readline()) == TOTAL
    return [nesting, receiver], child_of(nesting.pid)


def namespace():
    """Run in a pid namespace of its own: the known IPv4 transfer, whose
    processes are queried by the ids this namespace gives them, then the
    same sent from a namespace nested below this one."""
    started = wait_for_the_trace(Probe())
    sender, receiver = transfer(socket.AF_INET, "127.0.0.1")
    processes = [sender, receiver]
    try:
        result = {"me": os.getpid(), "started": started, "total": TOTAL,
                  "sender": settled_rows(sender.pid, 5), "receiver": settled_rows(receiver.pid, 6)}
        nested, nested_sender = nested_transfer()
        processes += nested
        result["nested_sender"] = settled_rows(nested_sender, 5)
        return result
    finally:
        for process in processes:
            process.stdin.close()
            process.wait()


def denied():
    me = os.getpid()
    probe = Probe()
    first = rows(me)
    # The service thread ends once it has reported its failure.
    ended = wait_for(lambda: trace_threads() == 0, 10)
    for _ in range(20):
        probe.exchange()
    time.sleep(0.1)
    return {"first": first, "ended": ended, "later": rows(me)}


def pids_group():
    """A new pids control group to put this process in, or None: cgroup v1's
    pids hierarchy, or cgroup v2 with the pids controller."""
    for root, controllers in (("/sys/fs/cgroup/pids", None),
                              ("/sys/fs/cgroup", "/sys/fs/cgroup/cgroup.subtree_control")):
        if not os.path.exists(os.path.join(root, "cgroup.procs")):
            continue
        if controllers is not None:
            with open(controllers) as enabled:
                if "pids" not in enabled.read().split():
                    continue
        group = os.path.join(root, f"hostlens-trace-{os.getpid()}")
        try:
            os.mkdir(group)
        except OSError:
            continue
        return root, group
    return None


def write(path, value):
    with open(path, "w") as target:
        target.write(str(value))


def thread_limit():
    """The first query finds the process's control group at its thread limit,
    so that no trace thread can be made; the limit is lifted, and a later
    query must start the trace."""
    me = os.getpid()
    found = pids_group()
    if found is None:
        return {"skipped": "no pids control group can be made here"}
    root, group = found
    probe = Probe()
    try:
        write(os.path.join(group, "cgroup.procs"), me)
        with open(os.path.join(group, "pids.current")) as current:
            write(os.path.join(group, "pids.max"), current.read().strip())
        first = rows(me)
        threads_at_the_limit = trace_threads()
        write(os.path.join(group, "pids.max"), "max")
        started = wait_for_the_trace(probe)
    finally:
        write(os.path.join(root, "cgroup.procs"), me)
        os.rmdir(group)
    return {"first": first, "threads_at_the_limit": threads_at_the_limit, "started": started,
            "trace_threads": trace_threads()}


if __name__ == "__main__":
    scenario = {"traffic": traffic, "namespace": namespace, "denied": denied,
                "thread_limit": thread_limit}[sys.argv[1]]
    print(json.dumps(scenario()))
