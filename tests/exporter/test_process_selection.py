"""Which processes get series of their own: the largest working sets, and
the most processor time and TCP bytes since the previous reading, on
readings made up for each case."""

import unittest

from hostlens_exporter.process_selection import (ProcessSample, ProcessSelector, TopCounts,
                                                 choose)

MIB = 2**20
SECOND = 10**9


def sample(pid, memory=MIB, cpu=0, start=1):
    return ProcessSample(pid=pid, ppid=1, memory_usage=memory, processor_time=cpu,
                         start_time=start)


def chosen_pids(samples, tops, cpu_before=None, traffic=None, traffic_before=None):
    before = cpu_before if cpu_before is not None else {s.identity: s.processor_time
                                                         for s in samples}
    return [s.pid for s in choose(samples, traffic or {}, TopCounts(*tops), before,
                                  traffic_before or {})]


class ChooseTest(unittest.TestCase):
    def test_largest_working_sets_with_ties_to_the_lower_pid(self):
        samples = [sample(10, 5 * MIB), sample(11, 9 * MIB), sample(12, 5 * MIB),
                   sample(13, 1 * MIB), sample(14, 0)]
        cases = [((0, 0, 0), []), ((1, 0, 0), [11]), ((2, 0, 0), [10, 11]),
                 ((3, 0, 0), [10, 11, 12]),
                 # A kernel thread holds no memory: never chosen for it.
                 ((9, 0, 0), [10, 11, 12, 13])]
        for tops, expected in cases:
            with self.subTest(tops=tops):
                self.assertEqual(chosen_pids(samples, tops), expected)

    def test_processor_time_counts_since_the_previous_reading(self):
        # pid 20 has run for hours and idles now; pid 21 is small and
        # busy; pid 22 started after the previous reading; pid 23 is a new
        # process that got the pid of an old one; pid 24 did not run.
        before = {(20, 1): 7200 * SECOND, (21, 1): 1 * SECOND, (23, 1): 50 * SECOND,
                  (24, 1): 3 * SECOND}
        samples = [sample(20, 900 * MIB, 7200 * SECOND), sample(21, MIB, 3 * SECOND),
                   sample(22, MIB, SECOND // 2), sample(23, MIB, SECOND, start=2),
                   sample(24, MIB, 3 * SECOND)]
        cases = [((0, 1, 0), [21]),  # 2 s
                 ((0, 2, 0), [21, 23]),  # then 1 s: all of the new process's time
                 ((0, 3, 0), [21, 22, 23]),  # then 0.5 s
                 ((0, 9, 0), [21, 22, 23]),  # neither 20 nor 24 ran
                 ((1, 1, 0), [20, 21])]  # the largest working set, and the busiest
        for tops, expected in cases:
            with self.subTest(tops=tops):
                self.assertEqual(chosen_pids(samples, tops, cpu_before=before), expected)

    def test_tcp_bytes_count_since_the_previous_reading(self):
        samples = [sample(pid) for pid in (30, 31, 32, 33, 34)]
        traffic_before = {30: (10**9, 10**9), 31: (100, 0), 33: (5000, 5000)}
        traffic = {30: (10**9, 10**9),  # a lot once, nothing since
                   31: (100, 4000),  # received 4,000
                   32: (2500, 0),  # new: sent 2,500
                   33: (60, 40),  # below before: a new process under the pid, 100
                   35: (10**6, 0)}  # not listed (exited): no series
        cases = [((0, 0, 1), [31]), ((0, 0, 2), [31, 32]), ((0, 0, 9), [31, 32, 33])]
        for tops, expected in cases:
            with self.subTest(tops=tops):
                self.assertEqual(chosen_pids(samples, tops, traffic=traffic,
                                             traffic_before=traffic_before), expected)

    def test_the_union_is_bounded_by_the_sum_and_lists_each_process_once(self):
        # pid 40 is the largest and the busiest, and sends the most.
        samples = [sample(40, 50 * MIB, 9 * SECOND), sample(41, 40 * MIB, 0),
                   sample(42, MIB, 5 * SECOND), sample(43, MIB, 0), sample(44, MIB, 0)]
        traffic = {40: (900, 0), 43: (800, 0), 44: (700, 0)}
        cases = [((1, 1, 1), [40]), ((2, 2, 2), [40, 41, 42, 43]),
                 ((1, 0, 3), [40, 43, 44])]
        for tops, expected in cases:
            with self.subTest(tops=tops):
                pids = chosen_pids(samples, tops, cpu_before={}, traffic=traffic)
                self.assertEqual(pids, expected)
                self.assertLessEqual(len(pids), sum(tops))


class ProcessSelectorTest(unittest.TestCase):
    def test_each_reading_measures_against_the_one_before(self):
        readings = iter([
            # At start, before any scrape: pid 51 has run for a long time.
            [(50, 1, MIB, 0, 1), (51, 1, 2 * MIB, 100 * SECOND, 1)],
            # First scrape: 50 ran 1 s since the start, 51 not at all.
            [(50, 1, MIB, SECOND, 1), (51, 1, 2 * MIB, 100 * SECOND, 1)],
            # Second: 51 ran 2 s, 50 not at all.
            [(50, 1, MIB, SECOND, 1), (51, 1, 2 * MIB, 102 * SECOND, 1)],
        ])
        traffic = iter([{}, {50: (10, 0)}, {50: (10, 0), 51: (1, 1)}])
        selector = ProcessSelector(TopCounts(0, 1, 1), lambda: next(readings),
                                   lambda: next(traffic))
        first = selector.read()
        self.assertEqual([s.pid for s in first.chosen], [50])
        self.assertEqual(len(first.samples), 2)
        self.assertEqual(first.traffic, {50: (10, 0)})
        second = selector.read()
        self.assertEqual([s.pid for s in second.chosen], [51])

    def test_a_failed_first_reading_does_not_stop_the_exporter(self):
        def failing_then_one_process():
            if not calls:
                calls.append(1)
                raise RuntimeError("Io(\"too many open files\")")
            return [(60, 1, MIB, 4 * SECOND, 1)]

        calls = []
        selector = ProcessSelector(TopCounts(0, 1, 0), failing_then_one_process, dict)
        # Nothing to measure against: all of its time counts.
        self.assertEqual([s.pid for s in selector.read().chosen], [60])


if __name__ == "__main__":
    unittest.main()
