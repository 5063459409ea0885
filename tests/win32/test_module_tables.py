"""The Windows module's tables, read with objdump: it exports PyInit_hostlens
and nothing else, and imports python313.dll and system DLLs only. There is
no Windows CPython to import it with here.

    HOSTLENS_WINDOWS_MODULE=.../hostlens.cp313-win_amd64.pyd \
    HOSTLENS_OBJDUMP=x86_64-w64-mingw32-objdump python -m unittest test_module_tables
"""

import os
import re
import subprocess
import unittest

# DLLs of every Windows installation the module may import from.
SYSTEM_DLLS = {"advapi32.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll", "ntdll.dll",
               "ole32.dll", "pdh.dll", "tdh.dll", "ws2_32.dll"}


class ModuleTablesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = os.environ["HOSTLENS_WINDOWS_MODULE"]
        cls.headers = subprocess.run([os.environ["HOSTLENS_OBJDUMP"], "-p", cls.module],
                                     capture_output=True, text=True, check=True).stdout

    def test_the_file_has_the_name_cpython_looks_for(self):
        self.assertEqual(os.path.basename(self.module), "hostlens.cp313-win_amd64.pyd")
        self.assertRegex(self.headers, r"file format pei-x86-64")

    def test_it_exports_the_init_function_alone(self):
        table = self.headers.split("[Ordinal/Name Pointer] Table", 1)[1]
        exported = re.findall(r"^\s*\[\s*\d+\] (\S+)$", table, re.MULTILINE)
        self.assertEqual(exported, ["PyInit_hostlens"])

    def test_it_imports_python313_and_system_dlls_only(self):
        imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", self.headers)}
        self.assertIn("python313.dll", imported)
        self.assertLessEqual(imported - {"python313.dll"}, SYSTEM_DLLS)


if __name__ == "__main__":
    unittest.main()
