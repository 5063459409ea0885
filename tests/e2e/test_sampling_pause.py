"""Signals during the pause of a sampling call, which holds the interpreter
lock throughout: Ctrl-C ends the pause and raises KeyboardInterrupt, however
long the pause was to be; a signal whose handler returns leaves the call as
it was. Each call runs in a process of its own, which the test signals."""

import json
import signal
import subprocess
import sys
import textwrap
import time
import unittest

# The sampling calls, each pausing for DURATION milliseconds.
CALLS = {
    "py_get_cpu_usage": "hostlens.py_get_cpu_usage(DURATION)",
    "get_process_cpu_usage": "hostlens.get_process_cpu_usage(os.getpid(), DURATION)",
    "PySystemSummary": "hostlens.PySystemSummary(DURATION)",
}

SCRIPT = """
import json, os, signal, sys, time, hostlens
DURATION = int(sys.argv[1])
handled = []
signal.signal(signal.SIGUSR1, lambda number, frame: handled.append(number))
print("pausing", flush=True)
start = time.monotonic()
try:
    result = type({call}).__name__
except KeyboardInterrupt:
    result = "KeyboardInterrupt"
print(json.dumps({{"result": result, "seconds": time.monotonic() - start,
                  "handled": len(handled)}}), flush=True)
"""


def run_signalled(call, duration_ms, signal_number, after_seconds=0.3):
    """What the call did when the signal came after_seconds into its pause."""
    process = subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(SCRIPT.format(call=call)), str(duration_ms)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert process.stdout.readline().strip() == "pausing"
        time.sleep(after_seconds)
        process.send_signal(signal_number)
        stdout, stderr = process.communicate(timeout=30)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()
    if process.returncode != 0:
        raise AssertionError(f"{call} failed:\n{stderr}")
    return json.loads(stdout)


class SignalDuringPauseTest(unittest.TestCase):
    def test_ctrl_c_ends_even_the_longest_pause(self):
        for name, call in CALLS.items():
            with self.subTest(name):
                outcome = run_signalled(call, 2**64 - 1, signal.SIGINT)
                self.assertEqual(outcome["result"], "KeyboardInterrupt")

    def test_a_signal_whose_handler_returns_leaves_the_pause_as_it_was(self):
        results = {"py_get_cpu_usage": "list", "get_process_cpu_usage": "float",
                   "PySystemSummary": "PySystemSummary"}
        for name, call in CALLS.items():
            with self.subTest(name):
                outcome = run_signalled(call, 1500, signal.SIGUSR1)
                self.assertEqual(outcome["result"], results[name])
                self.assertEqual(outcome["handled"], 1)
                self.assertGreaterEqual(outcome["seconds"], 1.5)


if __name__ == "__main__":
    unittest.main()
