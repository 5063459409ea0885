"""Process records against what /proc says of the same processes."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import unittest

import hostlens


class ProcFilesTest(unittest.TestCase):
    def test_own_process_and_parent(self):
        me = hostlens.get_process_by_pid(os.getpid())
        self.assertEqual(me.command, os.path.realpath(os.readlink("/proc/self/exe")))
        self.assertEqual(me.name, os.path.basename(me.command))

    def test_a_deleted_executable_keeps_its_name_and_path(self):
        # The kernel marks the link of an executable deleted since with
        # " (deleted)"; a file that is really named so keeps its name.
        cases = [("gone", True, "gone"), ("kept (deleted)", False, "kept (deleted)")]
        for file_name, delete, name in cases:
            with self.subTest(file_name), tempfile.TemporaryDirectory() as root:
                image = os.path.join(root, file_name)
                shutil.copy(shutil.which("sleep"), image)
                child = subprocess.Popen([image, "60"])
                try:
                    if delete:
                        os.unlink(image)
                    found = hostlens.get_process_by_pid(child.pid)
                    self.assertEqual((found.name, found.command), (name, image))
                finally:
                    child.kill()
                    child.wait()

    def test_a_backslash_is_part_of_a_linux_file_name(self):
        # On Linux only the slash separates the components of a path.
        with tempfile.TemporaryDirectory() as root:
            image = os.path.join(root, "back\\slash name")
            shutil.copy(shutil.which("sleep"), image)
            child = subprocess.Popen([image, "60"])
            try:
                found = hostlens.get_process_by_pid(child.pid)
                listed = [p for p in hostlens.get_processes() if p.pid == child.pid]
                for record in (found, *listed):
                    self.assertEqual((record.name, record.command), ("back\\slash name", image))
                self.assertEqual(len(listed), 1)
            finally:
                child.kill()
                child.wait()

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


# Uses up this interpreter's descriptors but `spare`, then reports what each
# query gives: its result, or the message of the RuntimeError it raised.
DESCRIPTORS_USED_UP = """
import json, os, resource, sys
import hostlens
spare = int(sys.argv[1])
resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
held = []
try:
    while True:
        held.append(os.open("/dev/null", os.O_RDONLY))
except OSError:
    pass
for _ in range(spare):
    os.close(held.pop())

def outcome(query):
    try:
        result = query()
        if isinstance(result, list):
            return len(result)
        return result if isinstance(result, int) else type(result).__name__
    except RuntimeError as error:
        return error.args[0]

answers = {
    "get_process_count": outcome(hostlens.get_process_count),
    "get_processes": outcome(hostlens.get_processes),
    "get_process_by_pid": outcome(lambda: hostlens.get_process_by_pid(os.getpid())),
}
print(json.dumps(answers))
"""

CANNOT_OPEN = "The system cannot open the file. (0x80070004)"


class DescriptorLimitTest(unittest.TestCase):
    """With no descriptor left, the process queries fail and say why; they
    never answer as if the host had no processes."""

    def answers(self, spare):
        result = subprocess.run([sys.executable, "-c", DESCRIPTORS_USED_UP, str(spare)],
                                capture_output=True, text=True, timeout=60, env=os.environ)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def test_no_descriptor_left(self):
        answers = self.answers(spare=0)
        listing_failed = f'WindowsApi("EnumProcesses failed: {CANNOT_OPEN}")'
        self.assertEqual(answers["get_process_count"], listing_failed)
        self.assertEqual(answers["get_processes"], listing_failed)
        self.assertRegex(answers["get_process_by_pid"],
                         rf'^WindowsApi\("OpenProcess\(\d+\) failed: {re.escape(CANNOT_OPEN)}"\)$')

    def test_one_descriptor_left_is_enough(self):
        # The ids are read before any process is opened, and a process is
        # opened with one descriptor, closed before the next is opened.
        answers = self.answers(spare=1)
        self.assertGreater(answers["get_process_count"], 1)
        self.assertGreater(answers["get_processes"], 1)
        self.assertEqual(answers["get_process_by_pid"], "PyProcessInfo")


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

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "a pid namespace of its own needs root and unshare")
    def test_the_init_of_the_callers_pid_namespace_is_refused(self):
        # In a pid namespace of its own this interpreter is pid 1, its init,
        # which ignores SIGKILL from inside: the kernel accepts the signal
        # and nothing ends. Another process of the namespace ends as usual.
        script = textwrap.dedent("""
            import os, subprocess, hostlens
            print(os.getpid())
            try:
                print(hostlens.kill_process(1))
            except RuntimeError as error:
                print(error.args[0])
            child = subprocess.Popen(["sleep", "60"])
            print(hostlens.kill_process(child.pid), child.wait())
        """)
        result = subprocess.run(["unshare", "--pid", "--fork", "--mount-proc", sys.executable,
                                 "-c", script], capture_output=True, text=True, timeout=60,
                                env=os.environ)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines(), [
            "1",
            "kill_process: Permission denied: Cannot open process 1 for termination",
            f"None {-signal.SIGKILL}",
        ])


if __name__ == "__main__":
    unittest.main()
