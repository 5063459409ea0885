"""What the exporter reads beside the module on Linux, on files made up for
each case: the processor modes and boot time of /proc/stat, the mount
sources of /proc/self/mountinfo, and which disks get no series."""

import types
import unittest

from hostlens_exporter import proc_stat
from hostlens_exporter.disks import is_virtual_disk
from hostlens_exporter.host_collectors import processor_modes
from hostlens_exporter.mounts import mount_sources

TICK = 1 / proc_stat.TICKS_PER_SECOND

PROC_STAT = """\
cpu  400 10 300 9000 70 5 6 40 0 0
cpu0 100 5 100 4000 30 2 3 20 0 0
cpu2 300 5 200 5000 40 3 3 20 0 0
intr 2810270 0 0 0
ctxt 6157744
btime 1797432783
processes 31079
"""


class ProcStatTest(unittest.TestCase):
    def test_processor_modes_of_each_online_processor(self):
        # The total line is not a processor; an offline processor (cpu1)
        # has no line, and the positions follow the lines.
        self.assertEqual(proc_stat.processor_modes(PROC_STAT), [
            {"idle": 4000 * TICK, "iowait": 30 * TICK, "steal": 20 * TICK},
            {"idle": 5000 * TICK, "iowait": 40 * TICK, "steal": 20 * TICK}])

    def test_a_kernel_without_steal_time(self):
        self.assertEqual(proc_stat.processor_modes("cpu0 1 2 3 4 5 6 7\n"),
                         [{"idle": 4 * TICK, "iowait": 5 * TICK}])

    def test_boot_time(self):
        self.assertEqual(proc_stat.boot_time(PROC_STAT), 1797432783)
        with self.assertRaises(ValueError):
            proc_stat.boot_time("cpu0 1 2 3 4\n")

    def test_modes_are_disjoint(self):
        # The module's idle time includes the I/O wait; with /proc/stat the
        # idle mode is the idle time alone, so that no time counts twice.
        module = [types.SimpleNamespace(user=1500, system=2500, idle=40300),
                  types.SimpleNamespace(user=3000, system=2000, idle=50400)]
        linux = proc_stat.processor_modes(PROC_STAT)
        self.assertEqual(processor_modes(module, linux), [
            {"user": 1.5, "system": 2.5, "idle": 4000 * TICK, "iowait": 30 * TICK,
             "steal": 20 * TICK},
            {"user": 3.0, "system": 2.0, "idle": 5000 * TICK, "iowait": 40 * TICK,
             "steal": 20 * TICK}])
        self.assertEqual(processor_modes(module[:1], None),
                         [{"user": 1.5, "system": 2.5, "idle": 40.3}])
        with self.assertRaisesRegex(RuntimeError, "online or offline"):
            processor_modes(module[:1], linux)


class MountSourcesTest(unittest.TestCase):
    def test_sources(self):
        mountinfo = (
            b"27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
            # Optional fields before the separator.
            b"36 27 8:1 / /data rw shared:1 master:2 - xfs /dev/sdb1 rw\n"
            # Escaped blank, tab and backslash, in the mount point and source.
            b"40 27 0:50 / /mnt/my\\040disk\\011x\\134y rw - fuse.sshfs "
            b"user@host:/my\\040files rw\n"
            # Not UTF-8.
            b"41 27 8:2 / /mnt/caf\\351 rw - ext4 /dev/sdc1 rw\n"
            # /data mounted over: the later mount is the one in use.
            b"50 36 8:3 / /data rw - ext4 /dev/sdd1 rw\n"
            b"garbage\n"
            b"51 27 8:4 / /broken rw - ext4\n"
            b"\n")
        self.assertEqual(mount_sources(mountinfo), {
            "/": "/dev/vda", "/data": "/dev/sdd1",
            "/mnt/my disk\tx\\y": "user@host:/my files",
            "/mnt/caf\ufffd": "/dev/sdc1"})


class VirtualDiskTest(unittest.TestCase):
    def test_which_disks_get_no_series(self):
        cases = [("loop0", True), ("loop12", True), ("ram0", True), ("zram0", True),
                 ("vda", False), ("sda", False), ("nvme0n1", False), ("dm-0", False),
                 ("mmcblk0", False), ("md0", False), ("loop", False), ("loopback0x", False),
                 ("0 C:", False), ("PhysicalDrive0", False)]
        for device, virtual in cases:
            with self.subTest(device=device):
                self.assertIs(is_virtual_disk(device), virtual)


if __name__ == "__main__":
    unittest.main()
