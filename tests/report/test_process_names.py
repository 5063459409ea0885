"""The names the report gives processes: the module's name, else the command
name in brackets as ps and top show a kernel thread, else "?"."""

import os
import subprocess
import sys
import unittest
from types import SimpleNamespace
from unittest import mock

import hostlens
from hostlens_report.process_names import FEW, ProcessNames


def comm_of(pid):
    with open(f"/proc/{pid}/comm") as comm:
        return comm.read().rstrip("\n")


@unittest.skipUnless(sys.platform == "linux", "command names are read from /proc")
class ProcessNamesTest(unittest.TestCase):
    def setUp(self):
        # A live process that the lookups below take as one without an
        # image path, and a pid that names no process.
        self.child = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"],
                                      stdin=subprocess.PIPE)
        self.addCleanup(self.child.wait)
        self.addCleanup(self.child.stdin.close)
        self.gone = subprocess.Popen(["true"])
        self.gone.wait()

    def records(self, *pids):
        return {pid: SimpleNamespace(pid=pid, name="") for pid in pids}

    def test_one_by_one_and_from_one_listing(self):
        nameless = self.records(self.child.pid, self.gone.pid)
        unnamed = f"[{comm_of(self.child.pid)}]"
        named = os.getpid()
        for way in ("one by one", "from one listing"):
            with self.subTest(way=way):
                names = ProcessNames()
                listing = list(nameless.values()) + [SimpleNamespace(pid=named, name="python")]
                with mock.patch.object(hostlens, "get_process_by_pid",
                                       lambda pid: {**nameless, named: listing[-1]}.get(pid)), \
                        mock.patch.object(hostlens, "get_processes", lambda: listing):
                    if way == "from one listing":
                        # More than FEW pids make one listing of every process.
                        names.look_up([self.child.pid, self.gone.pid, named,
                                       *range(10**7, 10**7 + FEW)])
                    self.assertEqual(names(self.child.pid), unnamed)
                    self.assertEqual(names(self.gone.pid), "?")  # no /proc entry left
                    self.assertEqual(names(named), "python")
                    self.assertEqual(names(10**7), "?")  # not listed at all


if __name__ == "__main__":
    unittest.main()
