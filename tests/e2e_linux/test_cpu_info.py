"""py_get_cpu_info against what the kernel reports."""

import os
import unittest

import hostlens

VENDORS = {
    "GenuineIntel": "Intel",
    "AuthenticAMD": "AMD",
    "HygonGenuine": "Hygon",
    "CentaurHauls": "VIA",
}


def cpuinfo_vendor_id():
    with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as cpuinfo:
        for line in cpuinfo:
            key, _, value = line.partition(":")
            if key.strip() == "vendor_id":
                return value.strip()
    return None


class CpuInfoTest(unittest.TestCase):
    def test_counts_every_logical_processor(self):
        info = hostlens.py_get_cpu_info()
        self.assertEqual(info.logical_cores, os.cpu_count())
        self.assertGreaterEqual(info.physical_cores, 1)
        self.assertLessEqual(info.physical_cores, info.logical_cores)
        self.assertEqual(info.frequency_mhz, 0)

    def test_vendor_agrees_with_the_kernel(self):
        vendor_id = cpuinfo_vendor_id()
        if vendor_id is None:
            self.skipTest("/proc/cpuinfo names no vendor on this architecture")
        self.assertEqual(hostlens.py_get_cpu_info().vendor, VENDORS.get(vendor_id, vendor_id))

    def test_model_name_is_trimmed(self):
        name = hostlens.py_get_cpu_info().model_name
        self.assertIsInstance(name, str)
        self.assertEqual(name, name.strip())

    def test_instances_are_read_only_and_the_class_is_closed(self):
        info = hostlens.py_get_cpu_info()
        with self.assertRaises(AttributeError):
            info.vendor = "x"
        with self.assertRaises(TypeError):
            hostlens.PyCpuInfo()
        self.assertIsNot(hostlens.py_get_cpu_info(), info)


if __name__ == "__main__":
    unittest.main()
