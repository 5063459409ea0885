"""What the report makes of two readings: processor shares, traffic in a
window, ends of watched processes; and swap as the host gives it."""

import os
import tempfile
import unittest

from hostlens_report.host_figures import Swap, swap
from hostlens_report.process_use import busiest, process_use
from hostlens_report.traffic import traffic_between
from hostlens_report.watch import WatchedTree

SECOND = 10**9


def sample(pid, processor_time, start_time, memory=0, ppid=1):
    return (pid, ppid, memory, processor_time, start_time)


class ProcessUseTest(unittest.TestCase):
    def test_shares_over_the_interval(self):
        first = [sample(10, 5 * SECOND, 100), sample(11, 1 * SECOND, 100),
                 sample(12, 9 * SECOND, 100), sample(13, 7 * SECOND, 100)]
        second = [sample(10, 6 * SECOND, 100),  # one second of processor in two
                  sample(11, 3 * SECOND, 200),  # a new process took the pid
                  sample(14, SECOND // 2, 300),  # started in between
                  sample(13, 6 * SECOND, 100)]  # a counter that went back counts 0
        # pid 12 ended in between: not listed
        shares = {use.pid: use.processor_share for use in process_use(first, second, 2.0)}
        self.assertEqual(shares, {10: 50.0, 11: 150.0, 14: 25.0, 13: 0.0})

    def test_busiest_first_ties_by_pid(self):
        uses = process_use([], [sample(3, SECOND, 1), sample(1, SECOND, 1),
                                sample(2, 2 * SECOND, 1)], 1.0)
        self.assertEqual([use.pid for use in busiest(uses, 2)], [2, 1])


class TrafficBetweenTest(unittest.TestCase):
    def test_what_moved_in_the_window_busiest_first(self):
        first = {1: (100, 100), 2: (50, 0), 3: (7, 7)}
        last = {1: (150, 400),  # 50 sent and 300 received in the window
                2: (50, 0),  # idle in the window: left out
                3: (7, 10),
                4: (1000, 0)}  # counted from 0: first seen in the window
        moved = [(entry.pid, entry.sent, entry.received)
                 for entry in traffic_between(first, last)]
        self.assertEqual(moved, [(4, 1000, 0), (1, 50, 300), (3, 0, 3)])


class SwapTest(unittest.TestCase):
    def meminfo(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".meminfo", delete=False) as file:
            file.write(text)
        self.addCleanup(os.unlink, file.name)
        return file.name

    def test_swap_from_meminfo(self):
        cases = [("MemTotal: 100 kB\nSwapTotal:  2048 kB\nSwapFree:   1024 kB\n",
                  Swap(total=2048 * 1024, free=1024 * 1024)),
                 ("SwapTotal: 0 kB\nSwapFree: 0 kB\n", Swap(total=0, free=0)),
                 ("MemTotal: 100 kB\n", None),
                 ("SwapTotal: lots\nSwapFree: 0 kB\n", None)]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(swap(self.meminfo(text)), expected)
        self.assertIsNone(swap("/nonexistent/meminfo"))


class WatchedTreeTest(unittest.TestCase):
    def test_ends_are_told_by_pid_and_start_time(self):
        tree = WatchedTree(10, "root", [sample(10, 0, 500)])
        tree.add(20, "child")
        tree.add(21, "other child")
        self.assertEqual(tree.update([sample(10, 0, 500), sample(20, 0, 600),
                                      sample(21, 0, 601)]), [])
        self.assertEqual(tree.descendants_running(), 2)
        # 20 ended and another process took its pid; 21 is gone.
        self.assertEqual(tree.update([sample(10, 0, 500), sample(20, 0, 999)]),
                         [(20, "child"), (21, "other child")])
        self.assertEqual(tree.update([]), [(10, "root")])
        self.assertTrue(tree.finished())

    def test_the_watched_process_ends_last_within_one_reading(self):
        tree = WatchedTree(10, "root", [sample(10, 0, 500)])
        tree.add(20, "child")
        self.assertEqual(tree.update([]), [(20, "child"), (10, "root")])

    def test_a_descendant_gone_before_its_first_reading_has_ended(self):
        tree = WatchedTree(10, "root", [sample(10, 0, 500)])
        tree.add(30, "short")
        self.assertEqual(tree.update([sample(10, 0, 500)]), [(30, "short")])
        self.assertFalse(tree.finished())


if __name__ == "__main__":
    unittest.main()
