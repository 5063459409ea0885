"""Physical memory and volumes against /proc/meminfo and statvfs."""

import os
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


if __name__ == "__main__":
    unittest.main()
