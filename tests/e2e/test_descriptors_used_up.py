"""Queries of a process that has used up its descriptors: each either answers
truly or fails with an error that names the cause ("The system cannot open
the file.", Windows' ERROR_TOO_MANY_OPEN_FILES), through its own failure
rule; never a plausible wrong answer (no processors, no processor times,
access denied, a bad parameter). The queries run in a process of their own,
with a low descriptor limit, all descriptors taken but a few."""

import json
import subprocess
import sys
import textwrap
import unittest

CAUSE = "The system cannot open the file."

# Each query, what a true answer looks like, and the exception with the
# start of its message when it fails.
QUERIES = {
    "py_get_cpu_info": ("hostlens.py_get_cpu_info().logical_cores > 0", "InternalFault",
                        'WindowsApi("GetLogicalProcessorInformation failed: ' + CAUSE),
    "py_get_cpu_times": ("len(hostlens.py_get_cpu_times()) > 0", "RuntimeError",
                         'WindowsApi("PdhCollectQueryData failed: ' + CAUSE),
    "py_get_cpu_usage": ("len(hostlens.py_get_cpu_usage(0)) > 0", "InternalFault",
                         'WindowsApi("PdhCollectQueryData failed: ' + CAUSE),
    "get_process_io": ("hostlens.get_process_io(os.getpid()).read_ops > 0", "RuntimeError",
                       'WindowsApi("OpenProcess(PID) failed: ' + CAUSE),
    "list_dir": ("len(hostlens.list_dir('/')) > 0", "OSError", "list_dir(/): " + CAUSE),
}

SCRIPT = """
import json, os, resource, sys, hostlens
queries = json.loads(sys.argv[1])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(256, hard), hard))
taken = []
try:
    while True:
        taken.append(os.open(os.devnull, os.O_RDONLY))
except OSError:
    pass
outcomes = {}
for free in range(4):
    for descriptor in taken[len(taken) - free:]:
        os.close(descriptor)
    for name, answer_is_true in queries.items():
        try:
            outcome = ["answer", eval(answer_is_true)]
        except BaseException as error:
            outcome = [type(error).__name__, str(error)]
        outcomes.setdefault(name, []).append(outcome)
    for index in range(len(taken) - free, len(taken)):
        taken[index] = os.open(os.devnull, os.O_RDONLY)
print(json.dumps({"pid": os.getpid(), "outcomes": outcomes}))
"""


class DescriptorsUsedUpTest(unittest.TestCase):
    def test_each_query_answers_truly_or_names_the_cause(self):
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(SCRIPT),
             json.dumps({name: answer for name, (answer, _, _) in QUERIES.items()})],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        for name, (_, exception, message) in QUERIES.items():
            message = message.replace("PID", str(report["pid"]))
            with self.subTest(name):
                outcomes = report["outcomes"][name]
                # With no descriptor free, every query fails, with the cause.
                self.assertEqual(outcomes[0][0], exception, outcomes)
                self.assertIn(message, outcomes[0][1])
                # With a few free, each answers truly or still names the cause
                # (a later step may be the one that finds none left).
                for outcome in outcomes[1:]:
                    if outcome[0] == "answer":
                        self.assertIs(outcome[1], True, outcomes)
                    else:
                        self.assertEqual(outcome[0], exception, outcomes)
                        self.assertIn(CAUSE, outcome[1])


if __name__ == "__main__":
    unittest.main()
