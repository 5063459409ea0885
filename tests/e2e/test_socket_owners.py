"""The owner of a socket is the lowest pid holding it, whichever way the
module finds it (owner_search.py), for the sockets of a family of
processes that share, inherit and pass sockets, and inside pid namespaces
one and two levels deep, where pids are those the caller sees."""

import array
import json
import os
import shutil
import socket
import subprocess
import sys
import textwrap
import unittest

import hostlens
import owner_search
from test_sockets import ss_rows, text

NO_REMOTE = "127.0.0.1:0"

# Holds the sockets it is given (the listener, inherited), opens a UDP
# socket of its own and a TCP listener it also sends to its parent over the
# Unix socket it is given; prints the two addresses and waits for its
# standard input to close.
HOLDER = r"""
import array, json, socket, sys
inherited = socket.socket(fileno=int(sys.argv[1]))
to_parent = socket.socket(fileno=int(sys.argv[2]))
own = socket.socket(socket.AF_INET6, socket.SOCK_DGRAM)
own.bind(("::1", 0))
sent = socket.create_server(("127.0.0.1", 0))
to_parent.sendmsg([b"x"], [(socket.SOL_SOCKET, socket.SCM_RIGHTS,
                            array.array("i", [sent.fileno()]))])
print(json.dumps({"own": "[::1]:%d" % own.getsockname()[1],
                  "sent": "127.0.0.1:%d" % sent.getsockname()[1]}), flush=True)
sys.stdin.read()
"""

# Run in a pid namespace: the owners of a socket of its own and of one held
# only outside the namespace (whose address it is given), both ways.
IN_NAMESPACE = r"""
import json, os, socket, sys
import hostlens, owner_search
listener = socket.create_server(("127.0.0.1", 0))
mine = "127.0.0.1:%d" % listener.getsockname()[1]
search = owner_search.settle()
owners = {c.local_addr: c.pid for c in hostlens.get_connections()
          if c.local_addr in (mine, sys.argv[1]) and c.state == "LISTEN"}
found = hostlens.get_connection_by_pid(os.getpid())
print(json.dumps({"pid": os.getpid(), "search": search, "owners": owners,
                  "by_pid": found.local_addr if found else None}), flush=True)
"""

# Drops the capabilities the iterator needs to load, for this command.
WITHOUT_BPF = ["setpriv", "--inh-caps=-bpf,-perfmon,-sys_admin",
               "--bounding-set=-bpf,-perfmon,-sys_admin", "--"]

E2E = os.path.dirname(os.path.abspath(__file__))


def is_root():
    return os.geteuid() == 0


def receive_socket(unix_socket):
    fds = array.array("i")
    _, ancillary, _, _ = unix_socket.recvmsg(1, socket.CMSG_LEN(fds.itemsize))
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_RIGHTS:
            fds.frombytes(data[:fds.itemsize])
    return socket.socket(fileno=fds[0])


def child_environment():
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [E2E, *environment.get("PYTHONPATH", "").split(os.pathsep)])
    return environment


class SharedSocketOwnersTest(unittest.TestCase):
    """This process (the lowest pid) and two holders it starts: the
    listener is inherited by both, each holder has a socket of its own, and
    each sends this process a listener of its own making."""

    @classmethod
    def setUpClass(cls):
        cls.search = owner_search.settle()
        cls.pid = os.getpid()
        cls.listener = socket.create_server(("127.0.0.1", 0))
        cls.listener_addr = text(cls.listener.getsockname())
        cls.holders, cls.received, cls.addresses = [], [], []
        for _ in range(2):
            ours, theirs = socket.socketpair()
            holder = subprocess.Popen(
                [sys.executable, "-c", HOLDER, str(cls.listener.fileno()), str(theirs.fileno())],
                pass_fds=(cls.listener.fileno(), theirs.fileno()), stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, text=True)
            theirs.close()
            cls.addresses.append(json.loads(holder.stdout.readline()))
            cls.received.append(receive_socket(ours))
            ours.close()
            cls.holders.append(holder)
        if any(holder.pid < cls.pid for holder in cls.holders):
            cls.tearDownClass()
            raise unittest.SkipTest("pid numbers wrapped around")

    @classmethod
    def tearDownClass(cls):
        for holder in cls.holders:
            holder.stdin.close()
            holder.wait()
            holder.stdout.close()
        for sock in [cls.listener, *cls.received]:
            sock.close()

    def expected_owners(self):
        owners = {self.listener_addr: self.pid}
        for holder, addresses in zip(self.holders, self.addresses):
            owners[addresses["own"]] = holder.pid
            owners[addresses["sent"]] = self.pid  # this process holds it too
        return owners

    def owners_in(self, connections):
        wanted = self.expected_owners()
        return {c.local_addr: c.pid for c in connections
                if c.local_addr in wanted and c.state in ("LISTEN", "UNKNOWN")}

    def test_each_socket_is_owned_by_the_lowest_pid_holding_it(self):
        self.assertEqual(self.owners_in(hostlens.get_connections()), self.expected_owners())
        ss_owners = {row[1]: row[4] for row in ss_rows() if row[3] in ("LISTEN", "UNKNOWN")}
        for address, owner in self.expected_owners().items():
            self.assertEqual(ss_owners.get(address), owner, address)

    def test_a_process_owns_only_what_no_lower_pid_holds(self):
        for holder, addresses in zip(self.holders, self.addresses):
            found = hostlens.get_connection_by_pid(holder.pid)
            self.assertEqual((found.local_addr, found.pid), (addresses["own"], holder.pid))
            # Its listener is held by this process too: none of its TCP
            # connections is its own.
            self.assertEqual(hostlens.get_process_socket_queues(holder.pid), [])
            self.assertEqual(hostlens.get_process_socket_stats(holder.pid), [])
        mine = {q.local_addr for q in hostlens.get_process_socket_queues(self.pid)}
        self.assertTrue({self.listener_addr, *(a["sent"] for a in self.addresses)} <= mine)

    @unittest.skipUnless(is_root() and shutil.which("setpriv"),
                         "dropping capabilities needs root and setpriv")
    def test_a_caller_without_bpf_finds_the_same_owners_and_says_nothing(self):
        script = textwrap.dedent("""
            import json, os, hostlens, owner_search
            print(json.dumps([owner_search.settle(), owner_search.iterator_loaded(),
                              [[c.local_addr, c.state, c.pid] for c in hostlens.get_connections()]]))
            """)
        done = subprocess.run([*WITHOUT_BPF, sys.executable, "-c", script], capture_output=True,
                              text=True, env=child_environment(), check=True)
        search, loaded, rows = json.loads(done.stdout)
        self.assertEqual((search, loaded), ("proc", False))
        self.assertEqual(done.stderr, "")
        theirs = {address: pid for address, state, pid in rows
                  if address in self.expected_owners() and state in ("LISTEN", "UNKNOWN")}
        self.assertEqual(theirs, self.expected_owners())

    def test_the_module_takes_the_way_this_process_may_use(self):
        self.assertEqual(self.search,
                         "iterator" if owner_search.iterator_may_serve() else "proc")
        self.assertEqual(owner_search.iterator_loaded(), self.search == "iterator")


@unittest.skipUnless(owner_search.effective_capabilities() >> owner_search.CAP_SYS_ADMIN & 1 and
                     shutil.which("unshare"), "a new pid namespace needs CAP_SYS_ADMIN")
class PidNamespaceOwnersTest(unittest.TestCase):
    """Inside a new pid namespace (with its own /proc) the owner of a socket
    is the holder's pid there; a socket held only outside has no owner."""

    def run_in_namespaces(self, depth, drop_bpf):
        outside = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(outside.close)
        # Unsharing needs CAP_SYS_ADMIN: the capabilities go inside.
        command = ["unshare", "--pid", "--fork", "--mount-proc"] * depth
        if drop_bpf:
            command += WITHOUT_BPF
        done = subprocess.run(
            [*command, sys.executable, "-c", IN_NAMESPACE, text(outside.getsockname())],
            capture_output=True, text=True, env=child_environment(), timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        return json.loads(done.stdout), text(outside.getsockname())

    def test_owners_are_numbered_as_the_caller_sees_them(self):
        for depth in (1, 2):
            for drop_bpf in (False, True):
                with self.subTest(depth=depth, without_bpf=drop_bpf):
                    seen, outside = self.run_in_namespaces(depth, drop_bpf)
                    self.assertEqual(seen["pid"], 1)  # the namespace's first process
                    if drop_bpf or not owner_search.iterator_may_serve():
                        self.assertEqual(seen["search"], "proc")
                    else:
                        self.assertEqual(seen["search"], "iterator")
                    mine = [address for address in seen["owners"] if address != outside]
                    self.assertEqual(len(mine), 1)
                    self.assertEqual(seen["owners"][mine[0]], 1)
                    self.assertEqual(seen["owners"].get(outside), 0)
                    self.assertEqual(seen["by_pid"], mine[0])


if __name__ == "__main__":
    unittest.main()
