"""CPU use, I/O counters and termination of child processes."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

import hostlens

# Each child prints "ready" once it has started, then does its part.
BUSY = "print('ready', flush=True)\nwhile True: pass\n"
IDLE = "import sys\nprint('ready', flush=True)\nsys.stdin.readline()\n"
# Reads and writes the given byte counts when told to on stdin.
READ_WRITE = """
import os, sys
source, target, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
print('ready', flush=True)
sys.stdin.readline()
with open(source, 'rb', buffering=0) as f:
    while f.read(65536):
        pass
with open(target, 'wb', buffering=0) as f:
    for _ in range(count // 4096):
        f.write(b'x' * 4096)
print('done', flush=True)
sys.stdin.readline()
"""


class Child:
    """A Python child started for one test, killed and reaped at the end."""

    def __init__(self, script, *args):
        self.process = subprocess.Popen(
            [sys.executable, "-c", script, *args],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.expect("ready")

    @property
    def pid(self):
        return self.process.pid

    def expect(self, line):
        assert self.process.stdout.readline().strip() == line

    def tell(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()


def missing_pid():
    with open("/proc/sys/kernel/pid_max") as f:
        return int(f.read()) + 1


class ProcessCpuUsageTest(unittest.TestCase):
    def test_busy_child_uses_about_one_processor(self):
        with Child(BUSY) as child:
            usage = hostlens.get_process_cpu_usage(child.pid, 500)
        self.assertIsInstance(usage, float)
        # Other work on the machine may take the processor from the child.
        self.assertGreater(usage, 40.0)
        self.assertLess(usage, 110.0)

    def test_idle_child_uses_about_nothing(self):
        with Child(IDLE) as child:
            usage = hostlens.get_process_cpu_usage(child.pid, 300)
        self.assertLess(usage, 5.0)

    def test_zero_duration_gives_zero(self):
        with Child(BUSY) as child:
            self.assertEqual(hostlens.get_process_cpu_usage(child.pid, 0), 0.0)

    def test_missing_process_fails_before_the_pause(self):
        pid = missing_pid()
        started = time.monotonic()
        with self.assertRaises(RuntimeError) as raised:
            hostlens.get_process_cpu_usage(pid, 120_000)
        # Sleeping first would have taken two minutes.
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual(
            raised.exception.args,
            (f'PermissionDenied("Cannot open process {pid} for CPU time query")',),
        )

    def test_sample_duration_is_required_and_integral(self):
        with self.assertRaises(TypeError):
            hostlens.get_process_cpu_usage(os.getpid())
        with self.assertRaises(TypeError) as raised:
            hostlens.get_process_cpu_usage(os.getpid(), 1.5)
        self.assertTrue(str(raised.exception).startswith("argument 'sample_duration': "))


class ProcessIoTest(unittest.TestCase):
    def test_counters_grow_by_what_the_child_reads_and_writes(self):
        read_size, write_size = 1 << 20, 512 << 10
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "source")
            target = os.path.join(scratch, "target")
            with open(source, "wb") as f:
                f.write(os.urandom(read_size))
            with Child(READ_WRITE, source, target, str(write_size)) as child:
                before = hostlens.get_process_io(child.pid)
                child.tell()
                child.expect("done")
                after = hostlens.get_process_io(child.pid)

        self.assertEqual(after.pid, child.pid)
        read = after.read_bytes - before.read_bytes
        written = after.write_bytes - before.write_bytes
        self.assertGreaterEqual(read, read_size)
        self.assertLess(read, read_size + 65536)
        self.assertGreaterEqual(written, write_size)
        self.assertLess(written, write_size + 65536)
        self.assertGreaterEqual(after.read_ops - before.read_ops, read_size // 65536)
        self.assertGreaterEqual(after.write_ops - before.write_ops, write_size // 4096)
        self.assertEqual((after.read_chars, after.write_chars), (0, 0))

    def test_attributes_in_order(self):
        names = [n for n, v in vars(hostlens.PyProcessIoInfo).items() if hasattr(v, "__get__")]
        self.assertEqual(
            names,
            ["pid", "read_bytes", "write_bytes", "read_chars", "write_chars", "read_ops", "write_ops"],
        )

    def test_missing_process(self):
        pid = missing_pid()
        with self.assertRaises(RuntimeError) as raised:
            hostlens.get_process_io(pid)
        self.assertEqual(
            raised.exception.args, (f'PermissionDenied("Cannot open process {pid} for IO query")',)
        )


class KillProcessTest(unittest.TestCase):
    def test_ends_the_child(self):
        with Child(IDLE) as child:
            self.assertIsNone(hostlens.kill_process(child.pid))
            child.process.wait(timeout=10)

    def test_refuses_pid_zero_and_missing_processes(self):
        for pid in (0, missing_pid()):
            with self.assertRaises(RuntimeError) as raised:
                hostlens.kill_process(pid)
            self.assertEqual(
                raised.exception.args,
                (f"kill_process: Permission denied: Cannot open process {pid} for termination",),
            )


if __name__ == "__main__":
    unittest.main()
