"""PySystemSummary: one gathering, answered from what was gathered."""

import os
import socket
import subprocess
import sys
import time
import unittest

import hostlens


def process_fields(process):
    return (process.pid, process.name, process.command, process.status, process.memory_usage)


def memory_fields(memory):
    return (memory.total, memory.available, memory.used, memory.free, memory.usage_percent)


class SystemSummaryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.listener = socket.create_server(("127.0.0.1", 0))
        cls.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        cls.udp.bind(("127.0.0.1", 0))
        cls.summary = hostlens.PySystemSummary(0)

    @classmethod
    def tearDownClass(cls):
        cls.listener.close()
        cls.udp.close()

    def own_connection(self, sock, protocol):
        host, port = sock.getsockname()
        for connection in self.summary.connections:
            if connection.protocol == protocol and connection.local_addr == f"{host}:{port}":
                return connection
        self.fail(f"{protocol} {host}:{port} is not among the stored connections")

    def test_none_samples_for_half_a_second(self):
        started = time.monotonic()
        summary = hostlens.PySystemSummary(None)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertEqual(len(summary.cpu_usage), len(hostlens.py_get_cpu_usage(0)))

    def test_gathers_every_part(self):
        summary = self.summary
        self.assertEqual(summary.memory.total, hostlens.py_get_memory_info().total)
        self.assertEqual(summary.cpu.logical_cores, os.cpu_count())
        self.assertIn("/", [disk.mount_point for disk in summary.disks])
        self.assertEqual(len(summary.cpu_usage), len(hostlens.py_get_cpu_usage(0)))
        self.assertEqual(summary.get_cpu_usage(), summary.cpu_usage)
        self.assertEqual(summary.process_count, len(summary.processes))
        self.assertEqual(summary.get_process_count(), summary.process_count)

    def test_stored_lists_do_not_follow_the_host(self):
        before = [process_fields(p) for p in self.summary.processes]
        child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)"])
        try:
            time.sleep(0.1)
            self.assertIsNone(self.summary.get_process_by_pid(child.pid))
            self.assertEqual([process_fields(p) for p in self.summary.get_processes()], before)
        finally:
            child.kill()
            child.wait()
        self.assertIsNot(self.summary.processes, self.summary.processes)
        self.assertIsNot(self.summary.disks, self.summary.get_disks())

    def test_every_read_builds_new_objects(self):
        first, second = self.summary.memory, self.summary.get_memory_info()
        self.assertIsNot(first, second)
        self.assertEqual(memory_fields(first), memory_fields(second))
        self.assertIsNot(self.summary.cpu, self.summary.get_cpu_info())
        self.assertEqual(self.summary.cpu.model_name, self.summary.get_cpu_info().model_name)

    def test_process_lookup(self):
        own = self.summary.get_process_by_pid(os.getpid())
        self.assertIsNotNone(own)
        self.assertEqual(own.pid, os.getpid())
        self.assertIsNone(self.summary.get_process_by_pid(0))
        self.assertEqual(self.summary.get_process_by_pid(pid=True).pid, 1)

    def test_connections_are_stored_as_the_module_shows_them(self):
        listening = self.own_connection(self.listener, "tcp")
        self.assertEqual((listening.state, listening.remote_addr, listening.pid),
                         ("LISTEN", "127.0.0.1:0", os.getpid()))
        udp = self.own_connection(self.udp, "udp")
        self.assertEqual((udp.state, udp.remote_addr, udp.pid), ("UNKNOWN", "127.0.0.1:0", os.getpid()))
        live = [c for c in hostlens.get_connections() if c.local_addr == listening.local_addr]
        self.assertEqual([(c.protocol, c.state, c.remote_addr, c.pid) for c in live],
                         [("tcp", "LISTEN", "127.0.0.1:0", os.getpid())])
        stored = self.summary.get_connections()
        self.assertIsNot(stored, self.summary.connections)
        self.assertEqual(len(stored), len(self.summary.connections))

    def test_connection_lookups_compare_the_stored_texts(self):
        summary, connections = self.summary, self.summary.connections
        listening = self.own_connection(self.listener, "tcp")
        found = summary.get_connection_by_local_addr(listening.local_addr)
        self.assertEqual((found.protocol, found.local_addr), ("tcp", listening.local_addr))
        self.assertIsNone(summary.get_connection_by_local_addr("127.0.0.1"))
        self.assertIsNone(summary.get_connection_by_local_addr("not an address"))
        # A lone surrogate matches no stored text.
        self.assertIsNone(summary.get_connection_by_local_addr("127.0.0.1:\ud800"))
        self.assertIsNone(summary.get_connection_by_remote_addr("\udcff"))
        self.assertEqual(summary.get_connection_by_state("LISTEN\ud800"), [])

        established = summary.get_connection_by_state("ESTABLISHED")
        self.assertEqual(len(established), sum(c.state == "ESTABLISHED" for c in connections))
        self.assertEqual(summary.get_connection_by_state("listen"), [])
        self.assertEqual(len(summary.get_connection_by_state("LISTEN")),
                         sum(c.state == "LISTEN" for c in connections))

        first_without_remote = next(c for c in connections if c.remote_addr == "127.0.0.1:0")
        found = summary.get_connection_by_remote_addr("127.0.0.1:0")
        self.assertEqual(found.local_addr, first_without_remote.local_addr)
        self.assertIsNone(hostlens.get_connection_by_remote_addr("127.0.0.1:0"))

        self.assertEqual(summary.get_connection_by_inode(0).local_addr, connections[0].local_addr)
        self.assertIsNone(summary.get_connection_by_inode(1))
        self.assertEqual(summary.get_connection_by_pid(os.getpid()).pid, os.getpid())
        self.assertIsNone(summary.get_connection_by_pid(0xFFFFFFFF))

    def test_socket_summary(self):
        counts = self.summary.socket_summary
        self.assertIsNot(counts, self.summary.get_socket_summary())
        self.assertGreaterEqual(counts.listen, 1)
        self.assertGreaterEqual(counts.total, 2)
        self.assertEqual(counts.listen, self.summary.get_socket_summary().listen)

    def test_the_last_count_is_taken_after_the_sampling_pause(self):
        # A child opens listeners while the snapshot samples the processors:
        # they are not among the connections, read before the pause, but the
        # last count, taken after it, holds them.
        opener = subprocess.Popen(
            [sys.executable, "-c",
             "import socket, sys, time\n"
             "time.sleep(0.5)\n"
             "held = [socket.create_server(('127.0.0.1', 0)) for _ in range(40)]\n"
             "print(*(s.getsockname()[1] for s in held), flush=True)\n"
             "sys.stdin.read()\n"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            summary = hostlens.PySystemSummary(2000)
            ports = {f"127.0.0.1:{port}" for port in opener.stdout.readline().split()}
            counted_now = hostlens.py_get_socket_summary().total
        finally:
            opener.stdin.close()
            opener.wait()
        self.assertEqual(len(ports), 40)
        self.assertFalse(ports & {c.local_addr for c in summary.connections})
        # Other sockets of the host come and go too (TIME_WAIT ends, other
        # tests run), so the last count is held against a count taken just
        # after it rather than against the first reading.
        self.assertLess(abs(summary.socket_summary.total - counted_now), 20)

    def test_argument_errors(self):
        with self.assertRaisesRegex(TypeError, r"^PySystemSummary\(\) missing 1 required"):
            hostlens.PySystemSummary()
        with self.assertRaisesRegex(TypeError, "^argument 'sample_duration': "):
            hostlens.PySystemSummary("0")
        with self.assertRaisesRegex(TypeError, "^argument 'pid': "):
            self.summary.get_process_by_pid("1")
        with self.assertRaisesRegex(OverflowError, "out of range integral type conversion attempted"):
            self.summary.get_process_by_pid(2**32)
        with self.assertRaisesRegex(TypeError, r"^PySystemSummary\.get_process_by_pid\(\) got multiple"):
            self.summary.get_process_by_pid(1, pid=1)
        with self.assertRaises(TypeError):
            self.summary.get_processes(1)
        with self.assertRaisesRegex(TypeError,
                                    "^argument 'state': 'bytes' object is not an instance of 'str'"):
            self.summary.get_connection_by_state(b"LISTEN")
        with self.assertRaisesRegex(TypeError, "^argument 'local_addr': 'None' is not an instance"):
            self.summary.get_connection_by_local_addr(None)
        with self.assertRaises(OverflowError):
            self.summary.get_connection_by_inode(-1)

    def test_class_rules(self):
        cls = hostlens.PySystemSummary
        self.assertEqual(repr(cls), "<class 'builtins.PySystemSummary'>")
        self.assertEqual(cls.__text_signature__, "(sample_duration)")
        self.assertEqual(cls.get_process_by_pid.__text_signature__, "($self, pid)")
        with self.assertRaises(TypeError):
            type("Sub", (cls,), {})
        with self.assertRaises(AttributeError):
            self.summary.memory = None
        with self.assertRaises(AttributeError):
            self.summary.extra = 1


if __name__ == "__main__":
    unittest.main()
