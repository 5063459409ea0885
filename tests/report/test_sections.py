"""The sections on hosts unlike this one: many processors, long mount
points, no swap or no swap figure at all. Every line fits 80 columns."""

import unittest
from types import SimpleNamespace

from hostlens_report import sections
from hostlens_report.host_figures import Swap
from report_host import WIDTH, columns

GIB = 1024**3


def cpu(logical):
    return SimpleNamespace(model_name="A Processor Brand String That Is Forty-Eight Chars",
                           vendor="GenuineSomething", physical_cores=logical // 2,
                           logical_cores=logical)


class SectionWidthTest(unittest.TestCase):
    def assertFits(self, lines):
        self.assertEqual([line for line in lines if columns(line) > WIDTH], [])

    def test_processor_loads_on_any_number_of_processors(self):
        for count in (1, 8, 9, 64, 1500):
            with self.subTest(processors=count):
                lines = sections.processor_lines(cpu(count), [100.0] * count, 1.0,
                                                 (123.45, 6.78, 0.5))
                self.assertFits(lines)
                shown = " ".join(lines)
                self.assertEqual(shown.count("100.0 %"), count)
                self.assertIn(f"cpu{count - 1}", shown)

    def test_volumes_with_long_mount_points(self):
        disk = SimpleNamespace(mount_point="/srv/" + "deep/" * 30, fs_type="fuse.sshfs-long-name",
                               total_bytes=1024**5 * 3, used_bytes=1024**5, available_bytes=GIB)
        empty = SimpleNamespace(mount_point="/empty", fs_type="ext4", total_bytes=0,
                                used_bytes=0, available_bytes=0)
        lines = sections.volume_lines([disk, empty])
        self.assertFits(lines)
        self.assertEqual(lines[-2].split(), ["ext4", "0", "0", "0", "-", "/empty"])
        self.assertEqual(lines[-1].split()[:5], ["fuse.sshfs-+", "3.0P", "1.0P", "1.0G", "100%"])

    def test_swap_where_the_host_has_it(self):
        memory = SimpleNamespace(used=GIB, total=4 * GIB, available=3 * GIB, usage_percent=25.0)
        cases = [(Swap(total=2 * GIB, free=GIB), "Swap      1.0 GiB used of 2.0 GiB (50 %), "
                                                 "1.0 GiB free"),
                 (Swap(total=0, free=0), "Swap      none"),
                 (None, None)]  # no such figure on this host: no line
        for swap, expected in cases:
            with self.subTest(swap=swap):
                lines = sections.memory_lines(memory, swap)
                self.assertEqual(lines[-1] if len(lines) == 5 else None, expected)


if __name__ == "__main__":
    unittest.main()
