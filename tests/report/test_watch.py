"""--watch PID end to end: pids it refuses in one line, a watched process
whose child comes and goes before it ends itself, and the two other ways
a watch ends (--seconds and Ctrl-C)."""

import os
import signal
import subprocess
import sys
import time
import unittest

from report_host import REPORT, WIDTH, columns, run_report

# Waits for a line on its standard input, then listens on a port, starts a
# child that lives for a second and a half, waits for it, and ends half a
# second later. It says the port and the child's pid on standard output.
PARENT = r"""
import socket, subprocess, sys, time
sys.stdin.readline()
listener = socket.create_server(("127.0.0.1", 0))
child = subprocess.Popen(["sleep", "1.5"])
print(listener.getsockname()[1], child.pid, flush=True)
child.wait()
time.sleep(0.5)
"""


def pid_that_does_not_exist():
    # The kernel hands out pids below pid_max only.
    with open("/proc/sys/kernel/pid_max", encoding="ascii") as pid_max:
        return int(pid_max.read())


def start_watch(*arguments):
    return subprocess.Popen(REPORT + list(arguments), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ))


def read_until(stream, prefix_after_stamp):
    """The lines of a watch up to the first whose kind is prefix_after_stamp."""
    lines = []
    for line in stream:
        lines.append(line.rstrip("\n"))
        if line[10:].startswith(prefix_after_stamp):
            return lines
    raise AssertionError(f"no {prefix_after_stamp!r} line in {lines}")


def events(lines, kind):
    """The texts of the lines of one kind ("new", "socket", "ended", "use")."""
    return [line[18:] for line in lines if line[10:18].rstrip() == kind]


class RefusedPidTest(unittest.TestCase):
    def test_a_bad_pid_is_one_line_and_a_failure(self):
        for text in ("abc", "-5", "0", "1.5", "", "0x10", "4294967296",
                     str(pid_that_does_not_exist())):
            with self.subTest(pid=text):
                result = run_report(self.addCleanup, "--watch", text, "--seconds", "1", timeout=60)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertTrue(result.stderr.startswith("hostlens-report: "), result.stderr)
                self.assertIn(text or "''", result.stderr)


class WatchTest(unittest.TestCase):
    def test_a_child_that_comes_and_goes_then_the_watched_process_ends(self):
        parent = subprocess.Popen([sys.executable, "-c", PARENT], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.addCleanup(parent.stdout.close)
        self.addCleanup(lambda: (parent.kill(), parent.wait()))
        watch = start_watch("--watch", str(parent.pid), "--seconds", "60")
        self.addCleanup(lambda: (watch.kill(), watch.wait(), watch.stderr.close()))
        lines = [watch.stdout.readline().rstrip("\n") for _ in range(2)]
        self.assertIn(f"Watching pid {parent.pid} (", lines[0])
        parent.stdin.write("go\n")
        parent.stdin.close()
        port, child = map(int, parent.stdout.readline().split())
        # It ends when parent and child have; the parent must be reaped to end.
        parent.wait(timeout=30)
        output, errors = watch.communicate(timeout=60)
        lines += output.splitlines()
        self.assertEqual(watch.returncode, 0, errors)
        self.assertEqual(errors, "")

        self.assertIn(f"{child} (parent {parent.pid}) sleep", "\n".join(events(lines, "new")))
        self.assertIn(f"tcp 127.0.0.1:{port} LISTEN", events(lines, "socket"))
        parent_name = os.path.basename(os.path.realpath(sys.executable))
        self.assertEqual(events(lines, "ended"),
                         [f"{child} sleep", f"{parent.pid} {parent_name} (the watched process)"])
        self.assertRegex(events(lines, "use")[0],
                         r"^processor +[0-9.]+ %, working set [0-9.]+ [KMG]iB, "
                         r"[0-9]+ descendants? running$")
        self.assertEqual(lines[-1][10:], "end     of the watch")
        self.assertEqual([line for line in lines if columns(line) > WIDTH], [])

    def test_ends_after_its_seconds_or_at_ctrl_c(self):
        sleeper = subprocess.Popen(["sleep", "120"])
        self.addCleanup(lambda: (sleeper.kill(), sleeper.wait()))
        for how in ("seconds", "ctrl-c"):
            with self.subTest(how=how):
                arguments = ["--watch", str(sleeper.pid)]
                if how == "seconds":
                    arguments += ["--seconds", "2.5"]
                started = time.monotonic()
                watch = start_watch(*arguments)
                self.addCleanup(lambda watch=watch: (watch.kill(), watch.wait()))
                lines = read_until(watch.stdout, "use")
                if how == "ctrl-c":
                    watch.send_signal(signal.SIGINT)
                output, errors = watch.communicate(timeout=60)
                lines += output.splitlines()
                self.assertEqual(watch.returncode, 0, errors)
                self.assertEqual(errors, "")  # no traceback
                self.assertEqual(lines[-1][10:], "end     of the watch")
                if how == "seconds":
                    self.assertGreaterEqual(time.monotonic() - started, 2.5)
                    self.assertNotIn("stopped", "\n".join(lines))
                else:
                    self.assertEqual(lines[-2][10:], "stopped by Ctrl-C")
                self.assertEqual(events(lines, "ended"), [])


if __name__ == "__main__":
    unittest.main()
