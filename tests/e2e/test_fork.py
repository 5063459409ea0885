"""Forked children of a process whose module threads are busy: each child
starts clean, with no trackers, no deliveries in flight, no lock held by a
thread it does not have, and a network trace of its own. Each scenario runs
in a process of its own (fork_driver.py)."""

import json
import os
import subprocess
import sys
import unittest

DRIVER = os.path.join(os.path.dirname(__file__), "fork_driver.py")


def child_statuses(scenario):
    """The exit status of each child the scenario forked: 0 for done, 2 for
    failed, None for hung."""
    completed = subprocess.run([sys.executable, DRIVER, scenario], capture_output=True, text=True,
                               timeout=300, env=os.environ)
    if completed.returncode != 0:
        raise AssertionError(f"driver failed:\n{completed.stderr[-4000:]}")
    return json.loads(completed.stdout.splitlines()[-1])


class ForkTest(unittest.TestCase):
    def test_children_do_their_work_and_exit(self):
        for scenario, forks in (("random_points", 100), ("held_stderr", 10)):
            with self.subTest(scenario):
                self.assertEqual(child_statuses(scenario), [0] * forks)

    @unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
    def test_each_child_counts_its_traffic_with_a_trace_of_its_own(self):
        self.assertEqual(child_statuses("trace"), [0, 0, 0])


if __name__ == "__main__":
    unittest.main()
