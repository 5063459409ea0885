"""The host report end to end: what it shows and how it fits 80 columns,
what it says while it waits, where the kernel trace's lines go, and the
TCP traffic of its window."""

import os
import pty
import re
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from report_host import (WIDTH, awkward_talker, columns, is_root, log_named_in, run_report,
                         sections_of)

SAMPLE_MS = 1500
HEADINGS = ["Processor", "Memory", "Volumes", "Processes", "Sockets",
            "Listening TCP endpoints", "TCP traffic"]
# What the awkward name looks like in a table: its escape made printable.
NAME_SHOWN = "talker-?[7m-漢漢"
TRAFFIC_WINDOW = re.compile(r"TCP bytes by process over the ([0-9.]+) s of this report")


def rows_of(lines, pid):
    return [line for line in lines if line.split()[:1] == [str(pid)]]


class ReportTest(unittest.TestCase):
    """One run of the report serves these: with a talker under an awkward name
    in every table (all processes listed), an idle child, and a traffic
    window asked to be 0 s long, which still spans the whole report."""

    @classmethod
    def setUpClass(cls):
        idle = subprocess.Popen(["sleep", "120"])
        try:
            with awkward_talker() as (talker, port):
                cls.talker, cls.port, cls.idle = talker.pid, port, idle.pid
                started = time.monotonic()
                cls.result = run_report(cls.addClassCleanup, "--top", "100000",
                                        "--sample", str(SAMPLE_MS), "--traffic-seconds", "0")
                cls.wall_time = time.monotonic() - started
        finally:
            idle.kill()
            idle.wait()
        cls.sections = sections_of(cls.result.stdout)
        cls.log = log_named_in(cls.result.stdout)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_no_line_is_wider_than_80_columns(self):
        lines = self.result.stdout.splitlines()
        self.assertEqual([line for line in lines if columns(line) > WIDTH], [])
        self.assertNotIn("\x1b", self.result.stdout)
        # The awkward name was there to be clipped: in the process tables and
        # among the listeners.
        for heading in ("Processes", "Listening TCP endpoints"):
            shown = [line for name, body in self.sections.items() if name.startswith(heading)
                     for line in body if f" {self.talker} " in f" {line} "]
            self.assertTrue(shown, heading)
            for line in shown:
                self.assertIn(NAME_SHOWN, line)
                self.assertTrue(line.endswith("+"), line)

    def test_sections_in_order(self):
        headings = [re.sub(r" \([0-9,]+\)$", "", heading) for heading in self.sections]
        self.assertEqual(headings, HEADINGS)
        self.assertNotIn("This report's process", self.result.stdout)
        processor = self.sections["Processor"]
        self.assertTrue(any(line.startswith("Load average: ") for line in processor), processor)
        self.assertEqual(len(re.findall(r"\bcpu[0-9]+ ", "\n".join(processor))), os.cpu_count())
        memory = self.sections["Memory"]
        self.assertTrue(memory[0].startswith("Physical  "), memory)
        self.assertTrue(memory[1].startswith("Swap      "), memory)  # /proc/meminfo has it

    def test_volume_use_is_as_df_gives_it(self):
        volumes = self.sections["Volumes"]
        self.assertEqual(volumes[0].split(), ["Type", "Size", "Used", "Avail", "Use%",
                                              "Mounted", "on"])
        (root,) = [line.split() for line in volumes if line.split()[-1:] == ["/"]]
        df = subprocess.run(["df", "-h", "--output=size,pcent", "/"], capture_output=True,
                            text=True, check=True).stdout.splitlines()[1].split()
        self.assertEqual(root[1], df[0])
        # Others write meanwhile: the share may have moved by a point.
        self.assertLessEqual(abs(int(root[4].rstrip("%")) - int(df[1].rstrip("%"))), 1)

    def test_busiest_processes_are_shares_of_the_interval(self):
        processes = self.sections["Processes"]
        interval = re.match(r"^[0-9,]+ processes; the [0-9,]+ busiest over ([0-9.]+) s",
                            processes[0])
        self.assertGreaterEqual(float(interval.group(1)), SAMPLE_MS / 1000)
        busiest = processes[2:processes.index("")]
        shares = [float(line.split()[1]) for line in busiest]
        self.assertEqual(shares, sorted(shares, reverse=True))
        # Processor time since the start instead of within the interval would
        # give long-lived processes shares far beyond the host's processors.
        # (Each process is read at its own moment of a reading that takes a
        # while on a loaded host: the sum may exceed the host's share a bit.)
        self.assertLessEqual(sum(shares), 100 * os.cpu_count() * 1.5)
        (idle,) = rows_of(busiest, self.idle)
        self.assertEqual(idle.split()[1:3], ["0.0", "%"])
        # Asked for more than there are, each table lists them all.
        count = processes[0].split()[0]
        self.assertIn(f"; the {count} busiest", processes[0])
        self.assertIn(f"{count} processes; the {count} with the largest working set:", processes)

    def test_listening_endpoint_of_the_talker(self):
        (listening,) = [body for name, body in self.sections.items()
                        if name.startswith("Listening TCP endpoints")]
        (row,) = [line for line in listening if f"127.0.0.1:{self.port} " in line]
        self.assertEqual(row.split()[:3], ["tcp", f"127.0.0.1:{self.port}", str(self.talker)])

    def test_traffic_window_is_the_time_it_lasted(self):
        traffic = self.sections["TCP traffic"]
        if not is_root():
            self.assertIn("needs root", traffic[0])
            return
        window = float(TRAFFIC_WINDOW.match(traffic[0]).group(1))
        # Asked for 0 s, it spans the processor sample and the rest of the report.
        self.assertGreaterEqual(window, SAMPLE_MS / 1000)
        self.assertLessEqual(window, self.wall_time)
        (talker,) = rows_of(traffic, self.talker)
        self.assertIn(NAME_SHOWN, talker)
        _, sent, _, received, _ = talker.split()[:5]
        self.assertGreater(float(sent), 0, talker)
        self.assertGreater(float(received), 0, talker)
        self.assertTrue(any(re.match(r"^Sends and receives the trace could not count: [0-9,]+$",
                                     line) for line in traffic), traffic)

    def test_trace_lines_go_to_a_log_and_nowhere_else(self):
        self.assertNotIn("[ETW]", self.result.stdout)
        self.assertNotIn("[ETW]", self.result.stderr)
        if not is_root():
            self.assertIsNone(self.log)  # no trace, so an empty log, removed
            return
        with open(self.log, encoding="utf-8") as log:
            self.assertIn("[ETW] Starting kernel network trace thread", log.read())


class ProgressTest(unittest.TestCase):
    def test_plain_lines_come_before_each_long_wait(self):
        # Both streams in one pipe: the order shows what came before what.
        # The traffic window outlasts the rest of the report, even on a busy host.
        result = run_report(self.addCleanup, "--top", "3", "--sample", "1000",
                            "--traffic-seconds", "8", stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout)
        lines = result.stdout.splitlines()
        sampling = lines.index("hostlens-report: sampling processor use for 1.0 s")
        self.assertLess(sampling, lines.index("Processor"))
        progress = [line for line in lines if line.startswith("hostlens-report: ")]
        if is_root():
            (counting,) = [index for index, line in enumerate(lines)
                           if line.startswith("hostlens-report: counting TCP traffic for ")]
            self.assertLess(counting, lines.index("TCP traffic"))
            self.assertEqual(len(progress), 2, progress)
        else:
            self.assertEqual(len(progress), 1, progress)
        self.assertNotIn("\r", result.stdout)

    def test_on_a_terminal_one_line_is_rewritten_and_wiped(self):
        controller, terminal = pty.openpty()
        try:
            result = run_report(self.addCleanup, "--top", "1", "--sample", "600",
                                "--traffic-seconds", "0", stdout=subprocess.PIPE, stderr=terminal)
            os.close(terminal)
            terminal = None
            written = b""
            while True:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:  # EIO: the terminal's other end is closed
                    break
                if not chunk:
                    break
                written += chunk
        finally:
            os.close(controller)
            if terminal is not None:
                os.close(terminal)
        self.assertEqual(result.returncode, 0)
        self.assertIn(b"\r\x1b[Khostlens-report: sampling processor use for 0.6 s", written)
        self.assertTrue(written.endswith(b"\r\x1b[K"), written[-80:])
        self.assertNotIn(b"\n", written)
        self.assertNotIn("hostlens-report:", result.stdout)


# Runs the report inside a process whose standard error is a file, then
# writes a mark there and says whether descriptor 2 is that file again.
STANDARD_ERROR_DRIVER = textwrap.dedent("""
    import os, sys
    import hostlens_report
    before = os.fstat(2)
    status = hostlens_report.main(sys.argv[1:])
    after = os.fstat(2)
    os.write(2, b"after the report\\n")
    print("descriptor 2 restored:", (before.st_dev, before.st_ino) == (after.st_dev, after.st_ino))
    sys.exit(status)
""")


class StandardErrorTest(unittest.TestCase):
    def run_with_standard_error_in_a_file(self, *arguments):
        with tempfile.TemporaryFile("w+", encoding="utf-8") as standard_error:
            result = subprocess.run([sys.executable, "-c", STANDARD_ERROR_DRIVER, *arguments],
                                    stdout=subprocess.PIPE, stderr=standard_error, text=True,
                                    env=dict(os.environ), timeout=300)
            standard_error.seek(0)
            return result, standard_error.read()

    def test_descriptor_2_is_restored_and_kept_clear_of_trace_lines(self):
        result, written = self.run_with_standard_error_in_a_file(
            "--top", "1", "--sample", "200", "--traffic-seconds", "1")
        self.assertEqual(result.returncode, 0, written)
        self.assertIn("descriptor 2 restored: True", result.stdout)
        during, mark, _ = written.partition("after the report\n")
        self.assertTrue(mark, written)
        self.assertNotIn("[ETW]", during)
        self.assertNotIn("[ETW]", result.stdout)
        self.assertEqual([line for line in during.splitlines()
                          if not line.startswith("hostlens-report: ")], [])
        log = log_named_in(result.stdout)
        if log is not None:
            self.addCleanup(os.unlink, log)
        if is_root():
            with open(log, encoding="utf-8") as lines:
                self.assertIn("[ETW] Kernel trace started successfully", lines.read())

    @unittest.skipUnless(is_root(), "the kernel trace starts as root only")
    def test_verbose_leaves_trace_lines_on_standard_error(self):
        result, written = self.run_with_standard_error_in_a_file(
            "--verbose", "--top", "1", "--sample", "200", "--traffic-seconds", "1")
        self.assertEqual(result.returncode, 0, written)
        self.assertIn("[ETW] Starting kernel network trace thread", written)
        self.assertNotIn("hostlens-report-", result.stdout)


if __name__ == "__main__":
    unittest.main()
