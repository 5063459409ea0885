"""The process list against processes this test starts and the real host."""

import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import hostlens


class ChildProcessTest(unittest.TestCase):
    def setUp(self):
        self.sleep_path = os.path.realpath(shutil.which("sleep"))
        self.child = subprocess.Popen([self.sleep_path, "60"])
        self.addCleanup(self._reap)

    def _reap(self):
        if self.child.poll() is None:
            self.child.kill()
            self.child.wait()

    def test_child_is_listed_and_found_until_reaped(self):
        listed = [p for p in hostlens.get_processes() if p.pid == self.child.pid]
        self.assertEqual(len(listed), 1)
        record = listed[0]
        self.assertEqual(record.name, os.path.basename(self.sleep_path))
        self.assertEqual(record.command, self.sleep_path)
        self.assertEqual(record.status, "Running")
        self.assertGreater(record.memory_usage, 0)
        self.assertLess(record.memory_usage, 1 << 30)

        found = hostlens.get_process_by_pid(self.child.pid)
        self.assertIsInstance(found, hostlens.PyProcessInfo)
        self.assertIsNot(found, record)
        self.assertEqual((found.pid, found.name, found.command),
                         (record.pid, record.name, record.command))

        self.child.kill()
        self.child.wait()
        self.assertIsNone(hostlens.get_process_by_pid(self.child.pid))


class LongImagePathTest(unittest.TestCase):
    def test_image_paths_beyond_260_units_keep_name_and_command(self):
        with tempfile.TemporaryDirectory() as root:
            directory = os.path.join(root, *(["d" * 60] * 6))
            os.makedirs(directory)
            image = os.path.join(directory, "long-sleeper")
            shutil.copy(shutil.which("sleep"), image)
            self.assertGreater(len(image), 300)
            child = subprocess.Popen([image, "60"])
            try:
                found = hostlens.get_process_by_pid(child.pid)
                self.assertIsNotNone(found)
                self.assertEqual(found.name, "long-sleeper")
                self.assertEqual(found.command, image)
            finally:
                child.kill()
                child.wait()


class ThreadIdTest(unittest.TestCase):
    def test_a_thread_id_is_no_process(self):
        started, finish, ids = threading.Event(), threading.Event(), []

        def thread_body():
            ids.append(threading.get_native_id())
            started.set()
            finish.wait()

        thread = threading.Thread(target=thread_body)
        thread.start()
        self.addCleanup(lambda: (finish.set(), thread.join()))
        started.wait()
        tid = ids[0]
        self.assertNotEqual(tid, os.getpid())
        self.assertIsNone(hostlens.get_process_by_pid(tid))
        # Each fails as for a process that does not exist.
        cases = [
            (lambda: hostlens.get_process_io(tid),
             f'PermissionDenied("Cannot open process {tid} for IO query")'),
            (lambda: hostlens.get_process_cpu_usage(tid, 0),
             f'PermissionDenied("Cannot open process {tid} for CPU time query")'),
            (lambda: hostlens.kill_process(tid),
             f"kill_process: Permission denied: Cannot open process {tid} for termination"),
        ]
        for call, message in cases:
            with self.subTest(message):
                with self.assertRaises(RuntimeError) as raised:
                    call()
                self.assertEqual(raised.exception.args, (message,))


class ProcessListTest(unittest.TestCase):
    def test_pids_are_unique_and_nonzero(self):
        pids = [p.pid for p in hostlens.get_processes()]
        self.assertNotIn(0, pids)
        self.assertEqual(len(pids), len(set(pids)))

    def test_the_lookup_gives_each_listed_process_its_record(self):
        # Other processes start, end and run new programs meanwhile: only
        # those that two lists, before and after the lookups, show alike are
        # compared.
        def fields(process):
            return process.pid, process.name, process.command, process.status

        before = {p.pid: fields(p) for p in hostlens.get_processes()}
        found = {pid: hostlens.get_process_by_pid(pid) for pid in before}
        after = {p.pid: fields(p) for p in hostlens.get_processes()}
        steady = [pid for pid in before if after.get(pid) == before[pid]]
        self.assertIn(os.getpid(), steady)
        for pid in steady:
            self.assertIsNotNone(found[pid], pid)
            self.assertEqual(fields(found[pid]), before[pid])

    def test_count_matches_the_list_on_a_quiet_host(self):
        for _ in range(5):
            before = len(hostlens.get_processes())
            count = hostlens.get_process_count()
            after = len(hostlens.get_processes())
            if before == after:
                break
        self.assertEqual(count, before)


if __name__ == "__main__":
    unittest.main()
