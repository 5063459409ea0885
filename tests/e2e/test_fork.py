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
    def test_100_children_forked_at_random_points_do_their_work_and_exit(self):
        self.assertEqual(child_statuses("random_points"), [0] * 100)

    def test_children_write_while_a_thread_of_the_parent_holds_standard_error(self):
        self.assertEqual(child_statuses("held_stderr"), [0] * 10)

    @unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
    def test_each_child_counts_its_traffic_with_a_trace_of_its_own(self):
        self.assertEqual(child_statuses("trace"), [0, 0, 0])

    def test_children_forked_around_the_owner_iterator_load_see_their_own_sockets(self):
        self.assertEqual(child_statuses("owners"), [0] * 26)


if __name__ == "__main__":
    unittest.main()
