"""The Windows module's import library is made from binding/windows/
python313.def, so that list must name every CPython symbol the binding
uses. This runs on Linux, against the Linux build of the same binding: a
call added there shows up here at once, not at the next Windows link.

    HOSTLENS_LINUX_MODULE=.../hostlens.cpython-313-x86_64-linux-gnu.so \
    HOSTLENS_NM=nm python -m unittest test_import_list
"""

import os
import subprocess
import unittest

DEF_FILE = os.path.join(os.path.dirname(__file__), "..", "..", "binding", "windows",
                        "python313.def")


def listed_exports():
    with open(DEF_FILE, encoding="ascii") as listing:
        return {line.split()[0] for line in listing if line.startswith("  ")}


def cpython_symbols_used():
    undefined = subprocess.run(
        [os.environ["HOSTLENS_NM"], "-D", "--undefined-only", os.environ["HOSTLENS_LINUX_MODULE"]],
        capture_output=True, text=True, check=True).stdout
    names = (line.split()[-1] for line in undefined.splitlines() if line.strip())
    return {name for name in names if name.startswith(("Py", "_Py"))}


class ImportListTest(unittest.TestCase):
    def test_the_def_file_lists_exactly_the_symbols_the_binding_uses(self):
        used, listed = cpython_symbols_used(), listed_exports()
        self.assertEqual(used - listed, set(), "used by the binding, missing from python313.def")
        self.assertEqual(listed - used, set(), "listed in python313.def, no longer used")


if __name__ == "__main__":
    unittest.main()
