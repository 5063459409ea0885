"""Processor load, processor times and disk I/O against /proc."""

import os
import subprocess
import sys
import time
import unittest

import hostlens


def proc_stat_processors():
    """The cpuN lines of /proc/stat: {N: [user, nice, system, idle, ...]}."""
    processors = {}
    with open("/proc/stat", encoding="ascii") as stat:
        for line in stat:
            name, *ticks = line.split()
            if name.startswith("cpu") and name[3:].isdigit():
                processors[int(name[3:])] = [int(t) for t in ticks]
    return processors


def whole_disk_stats():
    """The /proc/diskstats lines of devices that are whole disks."""
    block = set(os.listdir("/sys/block"))
    disks = {}
    with open("/proc/diskstats", encoding="ascii") as stats:
        for line in stats:
            fields = line.split()
            if fields[2].replace("/", "!") in block:
                disks[fields[2]] = [int(f) for f in fields[3:]]
    return disks


class CpuUsageTest(unittest.TestCase):
    def test_one_load_per_processor_within_range(self):
        started = time.monotonic()
        loads = hostlens.py_get_cpu_usage(200)
        self.assertGreaterEqual(time.monotonic() - started, 0.2)
        self.assertEqual(len(loads), len(proc_stat_processors()))
        for load in loads:
            self.assertIsInstance(load, float)
            self.assertGreaterEqual(load, 0.0)
            self.assertLessEqual(load, 100.0)

    def test_a_processor_kept_busy_reads_high(self):
        processors = sorted(proc_stat_processors())
        cpu = max(os.sched_getaffinity(0))
        child = subprocess.Popen(
            [sys.executable, "-c", "while True: pass"],
            preexec_fn=lambda: os.sched_setaffinity(0, {cpu}),
        )
        try:
            time.sleep(0.2)
            loads = hostlens.py_get_cpu_usage(500)
        finally:
            child.kill()
            child.wait()
        self.assertGreater(loads[processors.index(cpu)], 60.0)

    def test_none_samples_for_half_a_second(self):
        started = time.monotonic()
        hostlens.py_get_cpu_usage(None)
        self.assertGreaterEqual(time.monotonic() - started, 0.5)
        self.assertEqual(len(hostlens.py_get_cpu_usage(sample_duration=0)), len(proc_stat_processors()))

    def test_duration_argument_errors(self):
        with self.assertRaisesRegex(TypeError, "^argument 'sample_duration': "):
            hostlens.py_get_cpu_usage(1.5)
        with self.assertRaisesRegex(TypeError, "missing 1 required positional argument"):
            hostlens.py_get_cpu_usage()
        with self.assertRaises(OverflowError):
            hostlens.py_get_cpu_usage(-1)


class CpuTimesTest(unittest.TestCase):
    def test_cumulative_milliseconds_per_processor(self):
        ticks_per_second = os.sysconf("SC_CLK_TCK")
        before = proc_stat_processors()
        times = hostlens.py_get_cpu_times()
        after = proc_stat_processors()
        self.assertEqual(len(times), len(before))
        for cpu, record in zip(sorted(before), times):
            def ms(ticks):
                return ticks * 1000 // ticks_per_second

            user = lambda t: t[0] + t[1]
            system = lambda t: t[2] + t[5] + t[6]
            idle = lambda t: t[3] + t[4]
            for value, part in ((record.user, user), (record.system, system), (record.idle, idle)):
                self.assertGreaterEqual(value, ms(part(before[cpu])) - 1)
                self.assertLessEqual(value, ms(part(after[cpu])) + 1)
            self.assertEqual((record.nice, record.iowait), (0, 0))


class DiskIoTest(unittest.TestCase):
    def test_whole_disks_with_cumulative_counts(self):
        before = whole_disk_stats()
        started = time.monotonic()
        stats = hostlens.py_get_disk_io_stats()
        self.assertGreaterEqual(time.monotonic() - started, 1.0)
        self.assertEqual([s.device for s in stats], list(before))
        for record in stats:
            reads, _, sectors_read, _, writes, _, sectors_written = before[record.device][:7]
            self.assertGreaterEqual(record.reads, reads)
            self.assertGreaterEqual(record.writes, writes)
            self.assertGreaterEqual(record.bytes_read, sectors_read * 512)
            self.assertGreaterEqual(record.bytes_written, sectors_written * 512)
            self.assertEqual((record.read_time_ms, record.write_time_ms), (0, 0))


if __name__ == "__main__":
    unittest.main()
