"""Process records against what /proc says of the same processes."""

import os
import signal
import subprocess
import unittest

import hostlens


class ProcFilesTest(unittest.TestCase):
    def test_own_process_and_parent(self):
        me = hostlens.get_process_by_pid(os.getpid())
        self.assertEqual(me.command, os.path.realpath(os.readlink("/proc/self/exe")))
        self.assertEqual(me.name, os.path.basename(me.command))

    def test_processes_without_an_image_have_empty_name_and_command(self):
        kernel_threads = [p for p in hostlens.get_processes()
                          if not os.path.exists(f"/proc/{p.pid}/exe")
                          or not _readable_link(f"/proc/{p.pid}/exe")]
        for process in kernel_threads:
            self.assertEqual((process.name, process.command), ("", ""))


def _readable_link(path):
    try:
        os.readlink(path)
        return True
    except OSError:
        return False


class KillProcessTest(unittest.TestCase):
    def test_the_child_ends_by_sigkill(self):
        # Linux cannot set another process's exit code: the process ends by
        # the signal instead.
        child = subprocess.Popen(["sleep", "60"])
        try:
            self.assertIsNone(hostlens.kill_process(child.pid))
            self.assertEqual(child.wait(timeout=10), -signal.SIGKILL)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()


if __name__ == "__main__":
    unittest.main()
