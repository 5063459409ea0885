"""The kernel network trace and get_process_socket_stats, end to end: known
transfers between child processes are counted to the byte, at high event
rates and after a process exited, and without the privilege to trace the
service reports its failure and the totals stay zero.
Each scenario runs in a process of its own (trace_driver.py), since the
trace starts once per process."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

import hostlens

DRIVER = os.path.join(os.path.dirname(__file__), "trace_driver.py")

START = "[ETW] Starting kernel network trace thread..."
BUILDING = "[ETW] Building kernel trace session with the TCP/IP provider..."
STARTING = "[ETW] Starting trace session..."
STARTED = "[ETW] Kernel trace started successfully"
PROCESSING = "[ETW] Processing events..."
ADMINISTRATOR = "[ETW] The kernel network trace requires Administrator privileges"
FAILED = "[ETW] Kernel trace failed to start: "

# Row fields, as trace_driver.py lists them.
PID, FD, PROTOCOL, LOCAL, REMOTE, SENT, RECEIVED = range(7)


def run_driver(scenario, prefix=()):
    completed = subprocess.run([*prefix, sys.executable, DRIVER, scenario], capture_output=True,
                               text=True, timeout=120, env=os.environ)
    if completed.returncode != 0:
        raise AssertionError(f"driver failed:\n{completed.stderr}")
    return json.loads(completed.stdout), completed.stderr.splitlines()


@unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
class TraceCountsEveryByteTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result, cls.lines = run_driver("traffic")
        cls.total = cls.result["total"]

    def assert_totals_on_first_row_only(self, rows, pid, sent, received):
        self.assertGreaterEqual(len(rows), 2)  # the connection and the idle listener
        self.assertEqual((rows[0][SENT], rows[0][RECEIVED]), (sent, received))
        for row in rows:
            self.assertEqual((row[PID], row[FD], row[PROTOCOL]), (pid, 0, "tcp"))
            self.assertRegex(row[LOCAL], r"^127\.0\.0\.1:\d+$")
            self.assertRegex(row[REMOTE], r"^(127\.0\.0\.1:\d+)?$")
        for row in rows[1:]:
            self.assertEqual((row[SENT], row[RECEIVED]), (0, 0))
        self.assertIn("", [row[REMOTE] for row in rows])  # the listener has no remote

    def test_the_first_call_does_not_wait_for_the_trace(self):
        self.assertTrue(self.result["first"])
        self.assertEqual([(r[SENT], r[RECEIVED]) for r in self.result["first"]],
                         [(0, 0)] * len(self.result["first"]))
        self.assertTrue(self.result["started"])

    def test_every_send_and_receive_of_an_ipv4_transfer_is_counted(self):
        sender, receiver = self.result["sender"], self.result["receiver"]
        self.assert_totals_on_first_row_only(sender, sender[0][PID], self.total, 0)
        self.assert_totals_on_first_row_only(receiver, receiver[0][PID], 0, self.total)

    def test_ipv6_traffic_is_counted_on_the_ipv4_rows(self):
        sender6 = self.result["sender6"]
        self.assertEqual(len(sender6), 1)  # its idle IPv4 listener
        self.assertEqual((sender6[0][SENT], sender6[0][RECEIVED], sender6[0][REMOTE]),
                         (self.total, 0, ""))
        self.assertEqual(self.result["receiver6"], [])  # IPv6 connections only

    def test_one_read_gives_every_process_its_totals_whatever_its_rows(self):
        # The IPv6 receiver has no IPv4 row to carry its totals, but has them.
        self.assertEqual(self.result["all_totals"],
                         [[self.total, 0], [0, self.total]] * 2)

    def test_two_concurrent_pairs_of_64_byte_writes_and_reads_are_counted_exactly(self):
        total = self.result["pair_total"]
        self.assertGreaterEqual(total, 16 << 20)
        self.assertEqual(self.result["pairs"], [[[total, 0], [0, total]]] * 2)

    def test_a_process_that_sent_and_exited_keeps_its_bytes(self):
        if self.result["successor"] is None:
            self.skipTest("no process could be started with the pid of the one that exited")
        successor = self.result["successor"]
        # A later process with the same pid continues its totals.
        self.assertEqual(successor[0][PID], self.result["exited_pid"])
        self.assertEqual((successor[0][SENT], successor[0][RECEIVED]),
                         (self.result["exited_total"], 0))

    def test_no_send_or_receive_was_lost(self):
        self.assertEqual(self.result["events_lost"], 0)

    def test_one_service_thread_and_its_lines_in_order(self):
        self.assertEqual(self.result["trace_threads"], 1)
        self.assertEqual(self.lines[:5], [START, BUILDING, STARTING, STARTED, PROCESSING])
        self.assertEqual(self.lines.count(START), 1)
        numbers = []
        for line in self.lines[5:]:
            match = re.fullmatch(r"\[ETW\] NET event #(\d+): pid=[1-9]\d* opcode=(10|11|26|27) "
                                 r"size=[1-9]\d*", line)
            self.assertIsNotNone(match, line)
            numbers.append(int(match[1]))
        # Events 0 to 19, then every thousandth. An event carries what one
        # process sent or received since the trace last took its counts, so
        # these transfers make dozens of events, not thousands.
        self.assertEqual(numbers[:20], list(range(20)))
        self.assertEqual(numbers[20:], [1000 * (i + 1) for i in range(len(numbers) - 20)])


def can_make_pid_namespaces():
    return subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", "true"],
                          capture_output=True).returncode == 0


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare") and can_make_pid_namespaces(),
                     "needs root and unshare")
class TraceInAPidNamespaceTest(unittest.TestCase):
    def test_processes_are_counted_under_the_ids_of_the_callers_namespace(self):
        result, _ = run_driver("namespace", ["unshare", "--pid", "--fork", "--mount-proc"])
        self.assertEqual(result["me"], 1)  # the namespace's first process
        self.assertTrue(result["started"])
        total = result["total"]
        self.assertEqual((result["sender"][0][SENT], result["sender"][0][RECEIVED]), (total, 0))
        self.assertEqual((result["receiver"][0][SENT], result["receiver"][0][RECEIVED]),
                         (0, total))
        # A sender in a namespace nested below the caller's has an id here too.
        nested = result["nested_sender"][0]
        self.assertEqual((nested[SENT], nested[RECEIVED]), (total, 0))


@unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
class TraceThreadLimitTest(unittest.TestCase):
    def test_a_trace_thread_that_could_not_be_made_is_made_by_a_later_call(self):
        result, lines = run_driver("thread_limit")
        if "skipped" in result:
            self.skipTest(result["skipped"])
        self.assertTrue(result["first"])  # the rows, whatever the trace
        self.assertEqual(result["threads_at_the_limit"], 0)
        self.assertTrue(result["started"])
        self.assertEqual(result["trace_threads"], 1)
        self.assertEqual(lines[0], START)
        self.assertTrue(lines[1].startswith("[ETW] Failed to create the trace thread ("), lines)
        self.assertTrue(lines[1].endswith("); the next call tries again"), lines)
        self.assertEqual(lines[2:7], [START, BUILDING, STARTING, STARTED, PROCESSING])
        self.assertEqual(lines.count(START), 2)


class TraceWithoutPrivilegeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # No capabilities at all, but still uid 0, so that the interpreter
        # stays readable; loading the kernel program then fails.
        prefix = ["setpriv", "--bounding-set=-all"] if os.geteuid() == 0 else []
        cls.result, cls.lines = run_driver("denied", prefix)

    def test_rows_come_back_with_zero_totals(self):
        for rows in (self.result["first"], self.result["later"]):
            self.assertGreaterEqual(len(rows), 3)
            self.assertEqual({(r[SENT], r[RECEIVED]) for r in rows}, {(0, 0)})

    def test_the_failure_is_reported_once_in_order(self):
        self.assertTrue(self.result["ended"])
        self.assertEqual(len(self.lines), 5, self.lines)
        self.assertEqual(self.lines[:3], [START, BUILDING, STARTING])
        self.assertTrue(self.lines[3].startswith(FAILED + "StartTraceW failed: "), self.lines[3])
        self.assertIn("Access is denied.", self.lines[3])
        self.assertEqual(self.lines[4], ADMINISTRATOR)


class SocketStatsCallTest(unittest.TestCase):
    def test_an_unknown_pid_has_no_rows_and_arguments_are_checked(self):
        self.assertEqual(hostlens.get_process_socket_stats(pid=0xFFFFFFFF), [])
        with self.assertRaises(OverflowError):
            hostlens.get_process_socket_stats(1 << 32)
        with self.assertRaisesRegex(TypeError, r"^argument 'pid': "):
            hostlens.get_process_socket_stats("1")
        with self.assertRaises(TypeError):
            hostlens.get_process_socket_stats()

    def test_the_class_follows_the_record_rules(self):
        self.assertEqual(repr(hostlens.PySocketStats), "<class 'builtins.PySocketStats'>")
        with self.assertRaises(TypeError):
            hostlens.PySocketStats()
        self.assertEqual(hostlens.get_process_socket_stats.__text_signature__, "(pid)")


if __name__ == "__main__":
    unittest.main()
