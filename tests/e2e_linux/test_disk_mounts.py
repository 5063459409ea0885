"""py_get_disks() on hostile mount tables: mounts whose file system never
answers, thousands of mounts, and a process out of descriptors or threads.

Each case runs in a child interpreter, most in a mount namespace of its own
(`unshare --mount`, root only), under a timeout, so that a call that hangs
fails the test instead of hanging the suite.
"""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHILD_TIMEOUT = 120

# What every child starts with: mount(2), and the number of its threads.
CHILD_PRELUDE = textwrap.dedent("""
    import ctypes, json, os, sys, time
    import hostlens

    libc = ctypes.CDLL(None, use_errno=True)

    def mount(source, point, fs_type, options):
        if libc.mount(source.encode(), point.encode(), fs_type.encode(), 0, options.encode()) != 0:
            error = ctypes.get_errno()
            raise OSError(error, f"mount {fs_type} on {point}: {os.strerror(error)}")

    def threads():
        return len(os.listdir("/proc/self/task"))

    # The threads beyond before, once those that answered have ended (or
    # 30 s have passed).
    def threads_beyond(before, expected):
        for _ in range(600):
            if threads() - before <= expected:
                break
            time.sleep(0.05)
        return threads() - before

    def listed():
        return [disk.mount_point for disk in hostlens.py_get_disks()]
""")

# A FUSE connection that is never served: every request on the mount waits
# for an answer that never comes (the kernel waits for the first one,
# INIT, before it sends any other).
UNSERVED_FUSE = "fd={fd},rootmode=40000,user_id=0,group_id=0"


def run_child(script, *args, namespace=True):
    """The JSON the child prints; fails the test when it hangs or fails."""
    command = [sys.executable, "-c", CHILD_PRELUDE + textwrap.dedent(script), *args]
    if namespace:
        command = ["unshare", "--mount", *command]
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=CHILD_TIMEOUT,
                                env=os.environ)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"the child did not finish within {CHILD_TIMEOUT} s") from None
    if result.returncode != 0:
        raise AssertionError(f"the child failed ({result.returncode}):\n{result.stderr}")
    return json.loads(result.stdout)


def can_mount():
    return os.geteuid() == 0 and shutil.which("unshare") is not None


def can_mount_fuse():
    return can_mount() and os.path.exists("/dev/fuse")


@contextlib.contextmanager
def loop_device(directory):
    """A loop device over a small image file, detached afterwards."""
    image = os.path.join(directory, "image")
    with open(image, "wb") as file:
        file.truncate(1 << 20)
    device = subprocess.run(["losetup", "--find", "--show", image], capture_output=True,
                            text=True, check=True).stdout.strip()
    try:
        yield device
    finally:
        subprocess.run(["losetup", "--detach", device], check=False)


@unittest.skipUnless(can_mount_fuse(), "needs root, unshare and /dev/fuse")
class StalledMountTest(unittest.TestCase):
    def test_an_unlisted_file_system_that_never_answers_is_never_touched(self):
        script = """
            point = os.path.join(sys.argv[1], "stalled")
            os.mkdir(point)
            fuse = os.open("/dev/fuse", os.O_RDWR)
            mount("hostlens-stalled", point, "fuse.hostlens-stalled", sys.argv[2].format(fd=fuse))
            before = threads()
            disks = listed()
            summary = [disk.mount_point for disk in hostlens.PySystemSummary(0).disks]
            print(json.dumps({"point": point, "disks": disks, "summary": summary,
                              "threads_left": threads_beyond(before, 0)}))
        """
        with tempfile.TemporaryDirectory() as directory:
            seen = run_child(script, directory, UNSERVED_FUSE)
        self.assertIn("/", seen["disks"])
        self.assertNotIn(seen["point"], seen["disks"])
        self.assertEqual(seen["summary"], seen["disks"])
        self.assertEqual(seen["threads_left"], 0)  # nothing was left waiting on it

    @unittest.skipUnless(shutil.which("losetup"), "needs losetup")
    def test_a_listed_file_system_that_never_answers_is_left_out_and_waited_on_once(self):
        # fuseblk is a user-space file system on a block device (as a FUSE
        # NTFS driver mounts one): a volume on a disk, which the list keeps.
        script = """
            point = os.path.join(sys.argv[1], "stalled")
            os.mkdir(point)
            fuse = os.open("/dev/fuse", os.O_RDWR)
            mount(sys.argv[3], point, "fuseblk", sys.argv[2].format(fd=fuse) + ",blksize=4096")
            before = threads()
            first = listed()
            waiting_after_one = threads_beyond(before, 1)
            later = [listed(), listed()]
            waiting_after_three = threads_beyond(before, 1)
            # The server goes away: the kernel fails every request that waited.
            os.close(fuse)
            print(json.dumps({"point": point, "first": first, "later": later,
                              "waiting_after_one": waiting_after_one,
                              "waiting_after_three": waiting_after_three,
                              "waiting_after_close": threads_beyond(before, 0),
                              "after_close": listed()}))
        """
        with tempfile.TemporaryDirectory() as directory, loop_device(directory) as device:
            seen = run_child(script, directory, UNSERVED_FUSE, device)
        for disks in (seen["first"], *seen["later"], seen["after_close"]):
            self.assertIn("/", disks)
            self.assertNotIn(seen["point"], disks)
        self.assertEqual(seen["waiting_after_one"], 1)
        self.assertEqual(seen["waiting_after_three"], 1)  # not one more per call
        self.assertEqual(seen["waiting_after_close"], 0)


@unittest.skipUnless(can_mount(), "a mount namespace of its own needs root and unshare")
class ManyMountsTest(unittest.TestCase):
    def test_a_call_reads_the_mount_table_once(self):
        # rchar counts the bytes the process read: a table read once per
        # mount reads hundreds of times the table's size.
        script = """
            holder = sys.argv[1]
            mount("hostlens-test", holder, "tmpfs", "size=1m")
            for i in range(int(sys.argv[2])):
                point = os.path.join(holder, f"m{i:04d}")
                os.mkdir(point)
                mount("hostlens-test", point, "tmpfs", "size=64k")

            def bytes_read():
                with open("/proc/self/io") as io:
                    return int(next(line for line in io if line.startswith("rchar:")).split()[1])

            with open("/proc/self/mountinfo", "rb") as table:
                table_bytes = len(table.read())
            before = bytes_read()
            disks = listed()
            read = bytes_read() - before
            print(json.dumps({"table_bytes": table_bytes, "read": read, "disks": disks}))
        """
        with tempfile.TemporaryDirectory() as directory:
            seen = run_child(script, directory, "500")
        self.assertIn("/", seen["disks"])
        self.assertFalse([disk for disk in seen["disks"] if disk.startswith(directory)])
        self.assertGreater(seen["table_bytes"], 500 * 50)
        self.assertLess(seen["read"], 2 * seen["table_bytes"] + 64 * 1024)


def pids_cgroup_root():
    """A cgroup directory whose children limit their tasks, or None."""
    v1 = "/sys/fs/cgroup/pids"
    if os.path.isfile(os.path.join(v1, "cgroup.procs")):
        return v1
    try:
        with open("/sys/fs/cgroup/cgroup.subtree_control", encoding="ascii") as control:
            return "/sys/fs/cgroup" if "pids" in control.read().split() else None
    except OSError:
        return None


class ResourcesTest(unittest.TestCase):
    def test_without_descriptors_the_call_fails_naming_the_cause(self):
        script = """
            import errno, resource
            resource.setrlimit(resource.RLIMIT_NOFILE, (64, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
            held = []
            try:
                while True:
                    held.append(os.open("/dev/null", os.O_RDONLY))
            except OSError as error:
                assert error.errno == errno.EMFILE, error
            try:
                print(json.dumps({"listed": listed()}))
            except RuntimeError as error:
                print(json.dumps({"error": str(error)}))
        """
        seen = run_child(script, namespace=False)
        self.assertEqual(seen, {"error": 'WindowsApi("GetLogicalDriveStringsW failed: '
                                         'The system cannot open the file. (0x80070004)")'})

    @unittest.skipUnless(os.geteuid() == 0 and pids_cgroup_root(), "needs root and a pids cgroup")
    def test_when_no_thread_can_be_started_the_call_fails_naming_the_cause(self):
        # A volume is only touched on a thread of its own; without one the
        # call cannot tell which volumes answer, and says so.
        script = """
            group = sys.argv[1]
            with open(os.path.join(group, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))
            with open(os.path.join(group, "pids.max"), "w") as limit:
                limit.write(str(threads()))
            try:
                print(json.dumps({"listed": listed()}))
            except RuntimeError as error:
                print(json.dumps({"error": str(error)}))
        """
        group = tempfile.mkdtemp(prefix="hostlens-test-", dir=pids_cgroup_root())
        try:
            seen = run_child(script, group, namespace=False)
        finally:
            os.rmdir(group)
        self.assertIn("error", seen)
        self.assertRegex(seen["error"], r'^WindowsApi\("GetDiskFreeSpaceExW\(/.*\) failed: '
                         r'Not enough memory resources are available to process this command\. '
                         r'\(0x80070008\)"\)$')


if __name__ == "__main__":
    unittest.main()
