"""The socket tables, the connection queries and the state summary, on
sockets this test opens itself."""

import json
import os
import re
import socket
import subprocess
import sys
import unittest

import hostlens
import owner_search

NO_REMOTE = "127.0.0.1:0"


def setUpModule():
    # Where this process may load the socket owner iterator, the suite runs
    # on it throughout; tests/CMakeLists.txt runs it once more without.
    owner_search.settle()

# ss state names to the module's.
SS_STATES = {
    "ESTAB": "ESTABLISHED",
    "SYN-SENT": "SYN_SENT",
    "SYN-RECV": "SYN_RECV",
    "FIN-WAIT-1": "FIN_WAIT1",
    "FIN-WAIT-2": "FIN_WAIT2",
    "TIME-WAIT": "TIME_WAIT",
    "UNCONN": "CLOSED",
    "CLOSE-WAIT": "CLOSE_WAIT",
    "LAST-ACK": "LAST_ACK",
    "LISTEN": "LISTEN",
    "CLOSING": "CLOSING",
}


def text(address):
    host, port = address[0], address[1]
    return f"[{host}]:{port}" if ":" in host else f"{host}:{port}"


def row(connection):
    return (connection.protocol, connection.local_addr, connection.remote_addr,
            connection.state, connection.pid)


def ss_rows():
    """The rows of `ss -tuanpH` in the module's terms."""
    output = subprocess.run(["ss", "-tuanpH"], capture_output=True, text=True,
                            check=True).stdout
    rows = []
    for line in output.splitlines():
        fields = line.split()
        netid, state, local, peer = fields[0], fields[1], fields[4], fields[5]
        pids = [int(pid) for pid in re.findall(r"pid=(\d+)", " ".join(fields[6:]))]
        protocol = netid + ("6" if local.startswith("[") else "")
        remote = NO_REMOTE if peer.endswith(":*") else peer
        state = "UNKNOWN" if netid == "udp" else SS_STATES.get(state, state)
        rows.append((protocol, local, remote, state, min(pids, default=0)))
    return rows


class SocketTablesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pid = os.getpid()
        cls.sockets = []

        def keep(sock):
            cls.sockets.append(sock)
            return sock

        cls.listener = keep(socket.create_server(("127.0.0.1", 0)))
        cls.listen_addr = text(cls.listener.getsockname())
        cls.listener6 = keep(socket.create_server(("::1", 0), family=socket.AF_INET6))
        cls.listen6_addr = text(cls.listener6.getsockname())
        cls.client = keep(socket.create_connection(cls.listener.getsockname()))
        cls.server = keep(cls.listener.accept()[0])
        cls.client_addr = text(cls.client.getsockname())
        cls.udp = keep(socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        cls.udp.bind(("127.0.0.1", 0))
        cls.udp_addr = text(cls.udp.getsockname())

        # The side that closes first stays in TIME_WAIT, owned by no process.
        closer = socket.create_connection(cls.listener.getsockname())
        peer = cls.listener.accept()[0]
        cls.time_wait_addr = text(closer.getsockname())
        closer.close()
        peer.close()

        cls.expected = {
            ("tcp", cls.listen_addr, NO_REMOTE, "LISTEN", cls.pid),
            ("tcp6", cls.listen6_addr, NO_REMOTE, "LISTEN", cls.pid),
            ("tcp", cls.client_addr, cls.listen_addr, "ESTABLISHED", cls.pid),
            ("tcp", cls.listen_addr, cls.client_addr, "ESTABLISHED", cls.pid),
            ("udp", cls.udp_addr, NO_REMOTE, "UNKNOWN", cls.pid),
        }

    @classmethod
    def tearDownClass(cls):
        for sock in cls.sockets:
            sock.close()

    def ours(self, rows):
        return {r for r in rows if r[4] == self.pid}

    def test_each_socket_appears_with_its_protocol_addresses_state_and_pid(self):
        connections = hostlens.get_connections()
        self.assertEqual(self.ours(map(row, connections)), self.expected)
        for connection in connections:
            self.assertEqual(connection.inode, 0)
        # Another connection may take the same local port to another peer:
        # the pair of addresses names this one alone.
        time_wait = [c for c in connections
                     if (c.local_addr, c.remote_addr) == (self.time_wait_addr, self.listen_addr)]
        self.assertEqual([row(c) for c in time_wait],
                         [("tcp", self.time_wait_addr, self.listen_addr, "TIME_WAIT", 0)])

    def test_rows_of_one_state_are_adjacent(self):
        states = [c.state for c in hostlens.get_connections()]
        runs = [state for i, state in enumerate(states) if i == 0 or states[i - 1] != state]
        self.assertEqual(len(runs), len(set(runs)))

    def test_tcp_and_udp_readers_split_the_table(self):
        tcp = hostlens.get_tcp_connections()
        udp = hostlens.get_udp_sockets()
        self.assertTrue({c.protocol for c in tcp} <= {"tcp", "tcp6"})
        self.assertTrue({c.protocol for c in udp} <= {"udp", "udp6"})
        self.assertEqual({c.state for c in udp}, {"UNKNOWN"})
        self.assertEqual({c.remote_addr for c in udp}, {NO_REMOTE})
        self.assertEqual(self.ours(map(row, tcp)) | self.ours(map(row, udp)), self.expected)
        # IPv4 UDP rows come before IPv6 ones.
        protocols = [c.protocol for c in udp]
        self.assertEqual(protocols, sorted(protocols, key=lambda p: p == "udp6"))

    def test_table_agrees_with_ss_on_the_sockets_opened_here(self):
        ours = set(map(row, hostlens.get_connections()))
        theirs = set(ss_rows())
        mine = self.expected | {("tcp", self.time_wait_addr, self.listen_addr, "TIME_WAIT", 0)}
        self.assertEqual(ours & mine, mine)
        self.assertEqual(theirs & mine, mine)
        self.assertEqual(self.ours(ours), self.ours(theirs))

    def test_address_queries_find_the_sockets(self):
        found = hostlens.get_connection_by_local_addr(self.listen6_addr)
        self.assertEqual(row(found), ("tcp6", self.listen6_addr, NO_REMOTE, "LISTEN", self.pid))
        port6 = self.listener6.getsockname()[1]
        spelled_out = hostlens.get_connection_by_local_addr(f"[0:0:0:0:0:0:0:1]:{port6}")
        self.assertEqual(row(spelled_out), row(found))

        found = hostlens.get_connection_by_local_addr(local_addr=self.udp_addr)
        self.assertEqual(row(found), ("udp", self.udp_addr, NO_REMOTE, "UNKNOWN", self.pid))
        found = hostlens.get_connection_by_local_addr(self.listen_addr)
        self.assertEqual(found.pid, self.pid)  # the listener or the accepted socket

        found = hostlens.get_connection_by_remote_addr(self.client_addr)
        self.assertEqual(row(found),
                         ("tcp", self.listen_addr, self.client_addr, "ESTABLISHED", self.pid))

        port = self.listener.getsockname()[1]
        self.assertIsNone(hostlens.get_connection_by_local_addr(f"[::ffff:127.0.0.1]:{port}"))
        self.assertIsNone(hostlens.get_connection_by_local_addr(f"[::1%1]:{port6}"))
        self.assertIsNone(hostlens.get_connection_by_remote_addr(NO_REMOTE))

    def test_pid_and_inode_queries(self):
        self.assertEqual(hostlens.get_connection_by_pid(self.pid).pid, self.pid)
        self.assertEqual(hostlens.get_connection_by_pid(0).pid, 0)  # the TIME_WAIT row
        self.assertIsNone(hostlens.get_connection_by_pid(4294967295))
        self.assertIsNotNone(hostlens.get_connection_by_inode(0))
        self.assertIsNone(hostlens.get_connection_by_inode(1))

    def test_state_queries_accept_any_letter_case(self):
        listening = self.ours(map(row, hostlens.get_connection_by_state("LISTEN")))
        self.assertEqual(len(listening), 2)
        for name in ("listen", "Listen", "li\ufb06en"):
            self.assertEqual(self.ours(map(row, hostlens.get_connection_by_state(name))), listening)
        established = hostlens.get_connection_by_state("e\u017ftabli\u017fhed")
        self.assertEqual(len(self.ours(map(row, established))), 2)
        for name in ("TIME_WAIT", "Time_Wait", "time_wait"):
            rows = hostlens.get_connection_by_state(state=name)
            self.assertIn(self.time_wait_addr, {c.local_addr for c in rows})
            self.assertEqual({c.state for c in rows}, {"TIME_WAIT"})
        unknown = hostlens.get_connection_by_state("unknown")
        self.assertIn(("udp", self.udp_addr, NO_REMOTE, "UNKNOWN", self.pid), set(map(row, unknown)))
        self.assertIsInstance(hostlens.get_connection_by_state("LAST_ACK"), list)

    def test_malformed_arguments_raise_value_error(self):
        cases = [
            (hostlens.get_connection_by_state, "TIME WAIT", "invalid state: TIME WAIT"),
            (hostlens.get_connection_by_state, " LISTEN", "invalid state:  LISTEN"),
            (hostlens.get_connection_by_state, "SYN_RCVD", "invalid state: SYN_RCVD"),
            (hostlens.get_connection_by_state, "li\u0307sten", "invalid state: li\u0307sten"),
            # A lone surrogate has no UTF-8 form: it names no state either.
            (hostlens.get_connection_by_state, "\ud800", "invalid state: \ud800"),
            (hostlens.get_connection_by_state, "LISTEN\udcff", "invalid state: LISTEN\udcff"),
        ]
        bad_address = "invalid socket address syntax"
        for text_ in ("127.0.0.1", "::1:80", "127.000.0.1:80", "", "localhost:80",
                      "[::1]:65536", "1.2.3.4:80 ", "127.0.0.1:8\ud800", "\udfff"):
            cases.append((hostlens.get_connection_by_local_addr, text_,
                          "invalid local_addr: " + bad_address))
            cases.append((hostlens.get_connection_by_remote_addr, text_,
                          "invalid remote_addr: " + bad_address))
        for function, argument, message in cases:
            with self.subTest(function=function.__name__, argument=argument):
                with self.assertRaises(ValueError) as raised:
                    function(argument)
                self.assertIs(type(raised.exception), ValueError)
                self.assertEqual(raised.exception.args, (message,))

    def test_argument_types(self):
        with self.assertRaises(TypeError) as raised:
            hostlens.get_connection_by_state(b"LISTEN")
        self.assertEqual(str(raised.exception),
                         "argument 'state': 'bytes' object is not an instance of 'str'")
        with self.assertRaises(TypeError):
            hostlens.get_connection_by_local_addr(None)
        with self.assertRaises(OverflowError):
            hostlens.get_connection_by_pid(4294967296)
        with self.assertRaises(OverflowError):
            hostlens.get_connection_by_inode(-1)
        with self.assertRaises(TypeError):
            hostlens.get_connections(1)
        self.assertEqual(hostlens.get_connection_by_pid(True), hostlens.get_connection_by_pid(1))

    def test_summary_counts_the_same_table(self):
        for _ in range(5):
            before = len(hostlens.get_connections())
            summary = hostlens.py_get_socket_summary()
            after = len(hostlens.get_connections())
            if before == summary.total == after:
                break
        else:
            self.fail("the table never held still for three readings")
        self.assertGreaterEqual(summary.listen, 2)
        self.assertGreaterEqual(summary.established, 2)
        self.assertGreaterEqual(summary.time_wait, 1)
        self.assertGreaterEqual(summary.close_wait, 0)
        self.assertGreater(summary.total, summary.established + summary.listen)

    def test_classes(self):
        connection = hostlens.get_connection_by_local_addr(self.udp_addr)
        summary = hostlens.py_get_socket_summary()
        for instance, cls, attributes in (
                (connection, hostlens.PySocketConnection,
                 ["protocol", "local_addr", "remote_addr", "state", "pid", "inode"]),
                (summary, hostlens.PySocketStateSummary,
                 ["total", "established", "listen", "time_wait", "close_wait"])):
            self.assertIs(type(instance), cls)
            self.assertEqual(repr(cls), f"<class 'builtins.{cls.__name__}'>")
            self.assertEqual([name for name in vars(cls) if not name.startswith("__")],
                             attributes)
            with self.assertRaises(TypeError):
                cls()
            with self.assertRaises(AttributeError):
                setattr(instance, attributes[0], 1)
        names = hostlens.__all__
        order = ["PySocketStateSummary", "PySocketConnection", "PyProcessInfo",
                 "py_get_socket_summary", "get_connections", "get_tcp_connections",
                 "get_udp_sockets", "get_processes", "get_connection_by_pid",
                 "get_connection_by_inode", "get_connection_by_local_addr",
                 "get_connection_by_remote_addr", "get_connection_by_state"]
        self.assertEqual([name for name in names if name in order], order)
        self.assertEqual(hostlens.get_connection_by_state.__text_signature__, "(state)")


# Takes every descriptor the process may open, then calls each table query:
# the answer of each, or the RuntimeError it raised.
WITHOUT_DESCRIPTORS = r"""
import json, os, resource, sys
import hostlens
listener = __import__("socket").create_server(("127.0.0.1", 0))
queries = {
    "get_connections": hostlens.get_connections,
    "get_tcp_connections": hostlens.get_tcp_connections,
    "get_udp_sockets": hostlens.get_udp_sockets,
    "get_connection_by_pid": lambda: hostlens.get_connection_by_pid(os.getpid()),
    "get_connection_by_state": lambda: hostlens.get_connection_by_state("LISTEN"),
    "py_get_socket_summary": hostlens.py_get_socket_summary,
    "get_process_socket_queues": lambda: hostlens.get_process_socket_queues(os.getpid()),
    "get_process_socket_stats": lambda: hostlens.get_process_socket_stats(os.getpid()),
}
hostlens.get_connections()
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(soft, 256), hard))
taken = []
while True:
    try:
        taken.append(os.dup(0))
    except OSError:
        break
outcomes = {}
for name, query in queries.items():
    try:
        outcomes[name] = repr(query())
    except RuntimeError as error:
        outcomes[name] = "RuntimeError: " + str(error)
for fd in taken:
    os.close(fd)
print(json.dumps(outcomes))
"""


# The sanitizers' type check of a virtual call opens a pipe the first time it
# meets a type in a slot of its cache, so with no descriptor left it reports a
# fault that is not there; the test runs in the plain build.
@unittest.skipIf(os.environ.get("HOSTLENS_UNDER_SANITIZERS"),
                 "the sanitizers need descriptors of their own")
class WithoutDescriptorsTest(unittest.TestCase):
    def test_the_table_queries_fail_naming_the_cause_rather_than_answer_empty(self):
        done = subprocess.run([sys.executable, "-c", WITHOUT_DESCRIPTORS], capture_output=True,
                              text=True, check=True)
        outcomes = json.loads(done.stdout)
        cause = ("RuntimeError: WindowsApi(\"{} failed: The system cannot open the file. "
                 "(0x80070004)\")")
        for name, outcome in outcomes.items():
            with self.subTest(query=name):
                self.assertIn(outcome, {cause.format("GetExtendedTcpTable(AF_INET)"),
                                        cause.format("GetExtendedUdpTable(AF_INET)")})


if __name__ == "__main__":
    unittest.main()
