"""Physical memory and volumes against /proc/meminfo and statvfs."""

import json
import os
import shutil
import subprocess
import sys
import textwrap
import unittest

import hostlens


def meminfo_bytes():
    figures = {}
    with open("/proc/meminfo", encoding="ascii") as meminfo:
        for line in meminfo:
            name, _, value = line.partition(":")
            number, *unit = value.split()
            figures[name] = int(number) * (1024 if unit == ["kB"] else 1)
    return figures


def visible_mounts():
    """Mount point to file-system type, the last mount at a point winning."""
    mounts = {}
    with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as mountinfo:
        for line in mountinfo:
            fields = line.split()
            separator = fields.index("-")
            mounts[fields[4]] = fields[separator + 1]
    return mounts


class MemoryTest(unittest.TestCase):
    def test_agrees_with_meminfo(self):
        figures = meminfo_bytes()
        memory = hostlens.py_get_memory_info()
        self.assertEqual(memory.total, figures["MemTotal"])
        self.assertLess(abs(memory.available - figures["MemAvailable"]), memory.total * 0.05)
        self.assertEqual(memory.free, memory.available)
        self.assertEqual(memory.used + memory.available, memory.total)
        self.assertEqual(memory.usage_percent, round(memory.usage_percent))
        self.assertLessEqual(abs(memory.usage_percent - 100 * memory.used / memory.total), 1)


class DisksTest(unittest.TestCase):
    def test_root_volume_agrees_with_statvfs(self):
        disks = {disk.mount_point: disk for disk in hostlens.py_get_disks()}
        self.assertIn("/", disks)
        root = disks["/"]
        figures = os.statvfs("/")
        self.assertEqual(root.device, root.mount_point)
        self.assertEqual(root.fs_type, visible_mounts()["/"])
        self.assertEqual(root.total_bytes, figures.f_blocks * figures.f_frsize)
        slack = max(root.total_bytes // 100, 256 << 20)
        self.assertLess(abs(root.available_bytes - figures.f_bavail * figures.f_frsize), slack)
        used = (figures.f_blocks - figures.f_bfree) * figures.f_frsize
        self.assertLess(abs(root.used_bytes - used), slack)
        self.assertAlmostEqual(root.usage_percent, 100 * root.used_bytes / root.total_bytes)

    def test_lists_no_kernel_or_memory_file_systems(self):
        for disk in hostlens.py_get_disks():
            self.assertNotIn(disk.fs_type, {"proc", "sysfs", "tmpfs", "devtmpfs", "cgroup", "cgroup2"})
            self.assertTrue(os.path.isdir(disk.mount_point), disk.mount_point)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("unshare"),
                         "a mount namespace of its own needs root and unshare")
    def test_a_mount_point_that_is_not_utf8_is_listed_with_its_text_replaced(self):
        # The root file system again, at a path that is not UTF-8, in a mount
        # namespace of the child's own.
        script = textwrap.dedent("""
            import json, os, subprocess, tempfile, hostlens
            point = os.path.join(os.fsencode(tempfile.mkdtemp()), b"bad\\xff")
            os.mkdir(point)
            subprocess.run([b"mount", b"--bind", b"/", point], check=True)
            figures = os.statvfs(point)
            print(json.dumps({
                "text": point.decode("utf-8", "replace"),
                "total_bytes": figures.f_blocks * figures.f_frsize,
                "disks": {d.mount_point: [d.device, d.fs_type, d.total_bytes]
                          for d in hostlens.py_get_disks()},
            }))
            subprocess.run([b"umount", point], check=True)
            os.rmdir(point)
            os.rmdir(os.path.dirname(point))
        """)
        result = subprocess.run(["unshare", "--mount", sys.executable, "-c", script],
                                capture_output=True, text=True, timeout=60, env=os.environ)
        self.assertEqual(result.returncode, 0, result.stderr)
        seen = json.loads(result.stdout)
        self.assertIn(seen["text"], seen["disks"])
        self.assertEqual(seen["disks"][seen["text"]],
                         [seen["text"], seen["disks"]["/"][1], seen["total_bytes"]])


if __name__ == "__main__":
    unittest.main()
