"""Trackers on the real host: children, callbacks that misbehave, stopping,
thread ends, and interpreter exit with live trackers."""

import os
import socket
import subprocess
import sys
import textwrap
import threading
import time
import unittest

import hostlens
from trace_driver import process_at

DEADLINE = 10.0


def wait_until(predicate, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def thread_count():
    return len(os.listdir("/proc/self/task"))


def run_script(source, timeout=30):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True,
                          text=True, timeout=timeout, env=dict(os.environ))


class ChildTrackerTest(unittest.TestCase):
    def test_reports_children_and_grandchildren_once(self):
        tree = subprocess.Popen(["bash", "-c", "sleep 60 & bash -c 'sleep 60 & wait' & wait"],
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (subprocess.run(["pkill", "-KILL", "-P", str(tree.pid)]),
                                 tree.kill(), tree.wait()))
        events = []
        tracker = hostlens.start_tracking_children(tree.pid, events.append)
        self.addCleanup(tracker.stop)
        self.assertIsInstance(tracker, hostlens.PyProcessTracker)

        def grandchild_seen():
            child_pids = {e["pid"] for e in events if e["ppid"] == tree.pid}
            return any(e["ppid"] in child_pids for e in events)

        self.assertTrue(wait_until(grandchild_seen), events)
        time.sleep(1.2)  # two more polls report nothing new
        pids = [e["pid"] for e in events]
        self.assertEqual(len(pids), len(set(pids)))
        self.assertEqual(len(events), 3)  # sleep and bash below the root, sleep below bash
        first = events[0]
        self.assertEqual(list(first), ["pid", "ppid", "name", "cmdline", "exe_path", "start_time"])
        self.assertIsInstance(first["cmdline"], list)
        names = sorted(e["name"] for e in events)
        self.assertEqual(names, ["bash", "sleep", "sleep"])

    @unittest.skipUnless(os.geteuid() == 0 and os.path.exists("/proc/sys/kernel/ns_last_pid"),
                         "choosing the next pid (ns_last_pid) needs root")
    def test_a_child_that_takes_an_earlier_childs_pid_is_reported(self):
        events, lock = [], threading.Lock()

        def record(event):
            with lock:
                events.append(event["pid"])

        def reports_of(pid):
            with lock:
                return events.count(pid)

        tracker = hostlens.start_tracking_children(os.getpid(), record)
        self.addCleanup(tracker.stop)
        first = subprocess.Popen(["sleep", "60"])
        self.assertTrue(wait_until(lambda: reports_of(first.pid) == 1), events)
        first.kill()
        first.wait()
        second = process_at(first.pid)
        if second is None:
            self.skipTest("other processes kept taking the pid")
        self.addCleanup(lambda: (second.stdin.close(), second.wait(), second.stdout.close()))
        self.assertTrue(wait_until(lambda: reports_of(first.pid) == 2), events)
        time.sleep(1.2)  # two more polls report neither again
        self.assertEqual(reports_of(first.pid), 2)

    def test_event_class_is_exposed_but_not_constructible(self):
        with self.assertRaises(TypeError):
            hostlens.PyChildProcessEvent()
        with self.assertRaises(TypeError):
            hostlens.PyProcessTracker()
        self.assertEqual(hostlens.PyProcessTracker.stop.__text_signature__, "($self)")

    def test_pid_is_converted_before_any_thread_starts(self):
        before = thread_count()
        for bad_pid, error in ((-1, OverflowError), (2**32, OverflowError), ("1", TypeError)):
            with self.assertRaises(error):
                hostlens.start_tracking_children(bad_pid, print)
        self.assertEqual(thread_count(), before)


SERVER = """
import socket, sys
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen()
print(server.getsockname()[1], flush=True)
connection, _ = server.accept()
sys.stdin.read()
"""


class SocketTrackerTest(unittest.TestCase):
    def test_reports_a_childs_listener_and_accepted_connection(self):
        child = subprocess.Popen([sys.executable, "-c", SERVER], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (child.kill(), child.wait(), child.stdin.close(),
                                 child.stdout.close()))
        port = int(child.stdout.readline())
        events = []
        tracker = hostlens.start_tracking_sockets(child.pid, events.append)
        self.addCleanup(tracker.stop)
        self.assertIsInstance(tracker, hostlens.PyProcessSocketTracker)
        listener = {"protocol": "tcp", "local_addr": f"127.0.0.1:{port}", "remote_addr": "",
                    "state": "LISTEN", "pid": child.pid, "inode": 0}
        self.assertTrue(wait_until(lambda: listener in events), events)
        self.assertEqual(list(events[0]), ["protocol", "local_addr", "remote_addr", "state",
                                           "pid", "inode"])

        client = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(client.close)
        accepted = {"protocol": "tcp", "local_addr": f"127.0.0.1:{port}",
                    "remote_addr": "127.0.0.1:%d" % client.getsockname()[1],
                    "state": "ESTABLISHED", "pid": child.pid, "inode": 0}
        self.assertTrue(wait_until(lambda: accepted in events), events)
        time.sleep(1.1)
        self.assertEqual(events.count(listener), 1)
        self.assertEqual(events.count(accepted), 1)
        self.assertTrue(all(e["pid"] == child.pid for e in events))

    def test_event_class_is_exposed_but_not_constructible(self):
        with self.assertRaises(TypeError):
            hostlens.PySocketConnectionEvent()


class CallbackFailureTest(unittest.TestCase):
    def spawn_child(self):
        child = subprocess.Popen(["sleep", "60"])
        self.addCleanup(lambda: (child.kill(), child.wait()))
        return child

    def test_raising_and_non_callable_callbacks_keep_the_tracker_going(self):
        calls = []

        def raising(event):
            calls.append(event["pid"])
            raise RuntimeError("callback failure")

        raising_tracker = hostlens.start_tracking_children(os.getpid(), raising)
        silent_tracker = hostlens.start_tracking_children(os.getpid(), 42)
        self.addCleanup(raising_tracker.stop)
        self.addCleanup(silent_tracker.stop)
        first = self.spawn_child()
        self.assertTrue(wait_until(lambda: first.pid in calls))
        second = self.spawn_child()
        self.assertTrue(wait_until(lambda: second.pid in calls))
        self.assertIsNone(silent_tracker.stop())

    def test_failures_print_nothing(self):
        result = run_script("""
            import os, subprocess, time, hostlens
            def raising(event):
                raise ValueError("never shown")
            trackers = [hostlens.start_tracking_children(os.getpid(), raising),
                        hostlens.start_tracking_children(os.getpid(), None)]
            child = subprocess.Popen(["sleep", "5"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            time.sleep(1.5)
            child.kill(); child.wait()
            for tracker in trackers:
                tracker.stop()
            print("done")
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "done")
        self.assertEqual(result.stderr, "")


class StopTest(unittest.TestCase):
    def run_with_watchdog(self, body):
        done = threading.Event()
        failure = []

        def target():
            try:
                body()
            except BaseException as error:  # noqa: BLE001 - reported below
                failure.append(error)
            finally:
                done.set()

        threading.Thread(target=target, daemon=True).start()
        self.assertTrue(done.wait(DEADLINE), "stop() did not return: deadlock")
        if failure:
            raise failure[0]

    def test_stop_from_inside_the_callback(self):
        def body():
            results = []
            holder = {}

            def callback(event):
                results.append(holder["tracker"].stop())
                results.append(holder["tracker"].stop())

            holder["tracker"] = hostlens.start_tracking_children(os.getpid(), callback)
            child = subprocess.Popen(["sleep", "60"])
            try:
                self.assertTrue(wait_until(lambda: len(results) >= 2))
            finally:
                child.kill()
                child.wait()
            self.assertEqual(results[:2], [None, None])

        self.run_with_watchdog(body)

    def test_stop_from_another_thread_during_a_slow_callback(self):
        def body():
            in_callback = threading.Event()

            def slow(event):
                in_callback.set()
                time.sleep(1.0)

            tracker = hostlens.start_tracking_children(os.getpid(), slow)
            child = subprocess.Popen(["sleep", "60"])
            try:
                self.assertTrue(in_callback.wait(DEADLINE))
                self.assertIsNone(tracker.stop())
                self.assertIsNone(tracker.stop())
            finally:
                child.kill()
                child.wait()

        self.run_with_watchdog(body)

    def test_stopped_tracker_threads_end(self):
        idle = subprocess.Popen(["sleep", "60"])
        self.addCleanup(lambda: (idle.kill(), idle.wait()))
        time.sleep(1.0)  # trackers stopped by earlier tests finish their last pause
        before = thread_count()
        trackers = [hostlens.start_tracking_children(idle.pid, print) for _ in range(200)]
        self.assertGreaterEqual(thread_count(), 200)
        for tracker in trackers:
            tracker.stop()
        self.assertTrue(wait_until(lambda: thread_count() <= before), thread_count())

    def test_dropped_handle_keeps_the_tracker_running(self):
        calls = []
        hostlens.start_tracking_children(os.getpid(), lambda e: calls.append(e["pid"]))
        child = subprocess.Popen(["sleep", "60"])
        try:
            self.assertTrue(wait_until(lambda: child.pid in calls))
        finally:
            child.kill()
            child.wait()


class InterpreterExitTest(unittest.TestCase):
    def test_exit_with_live_trackers_keeps_the_exit_status(self):
        for status in (0, 3):
            result = run_script(f"""
                import os, subprocess, sys, time, hostlens
                def slow(event):
                    time.sleep(0.3)
                trackers = [hostlens.start_tracking_children(os.getpid(), slow)
                            for _ in range(20)]
                hostlens.start_tracking_children(1, print)
                children = [subprocess.Popen(["sleep", "30"], stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL) for _ in range(3)]
                time.sleep(0.8)
                sys.exit({status})
            """)
            self.assertEqual(result.returncode, status, result.stderr)
            self.assertEqual(result.stderr, "")

    def test_exit_while_100_trackers_read_the_socket_tables(self):
        for start in ("start_tracking_sockets", "start_tracking_queues"):
            with self.subTest(start):
                result = run_script(f"""
                    import os, socket, sys, time, hostlens
                    server = socket.create_server(("127.0.0.1", 0))
                    client = socket.create_connection(server.getsockname())
                    trackers = [hostlens.{start}(os.getpid(), len) for _ in range(100)]
                    time.sleep(0.3)
                    sys.exit(0)
                """)
                self.assertEqual(result.returncode, 0, result.stderr[-4000:])
                # Only the queue statistics' own diagnostic lines.
                for line in result.stderr.splitlines():
                    self.assertTrue(line.startswith("[QueueStats] "), line)


if __name__ == "__main__":
    unittest.main()
