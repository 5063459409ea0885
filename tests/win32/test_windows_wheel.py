"""The Windows wheel, on the build host: its name, tags, RECORD and entry
points, and what pip installs of it for a 64-bit Windows CPython 3.13, which
it must accept there and refuse for this host."""

import ast
import base64
import configparser
import csv
import hashlib
import io
import os
import struct
import subprocess
import sys
import tempfile
import tomllib
import unittest
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
WHEEL = Path(os.environ["HOSTLENS_WINDOWS_WHEEL"])
MODULE = Path(os.environ["HOSTLENS_WINDOWS_MODULE"])
TAG = "cp313-cp313-win_amd64"
IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_DLL = 0x2000


def project():
    with open(SOURCE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def pip_install(target, *options):
    """pip install of the wheel alone into target, with no package index;
    the completed process."""
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("PYTHON", "PIP_"))}
    environment.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                       PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1",
                       PYTHONDONTWRITEBYTECODE="1")
    return subprocess.run([sys.executable, "-m", "pip", "install", "--no-deps", "--target",
                           str(target), *options, str(WHEEL)],
                          env=environment, capture_output=True, text=True, timeout=300)


def record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def pe_machine_and_characteristics(image):
    """The COFF header's machine and characteristics of a PE image."""
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if image[:2] != b"MZ" or image[header:header + 4] != b"PE\0\0":
        raise AssertionError("not a PE image")
    machine, = struct.unpack_from("<H", image, header + 4)
    characteristics, = struct.unpack_from("<H", image, header + 22)
    return machine, characteristics


class WindowsWheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.meta = project()
        cls.dist_info = f"{cls.meta['name']}-{cls.meta['version']}.dist-info"
        with zipfile.ZipFile(WHEEL) as archive:
            cls.files = {name: archive.read(name) for name in archive.namelist()}

    def dist_info_text(self, name):
        return self.files[f"{self.dist_info}/{name}"].decode("utf-8")

    def test_name_and_tags(self):
        self.assertEqual(WHEEL.name, f"{self.meta['name']}-{self.meta['version']}-{TAG}.whl")
        wheel_file = self.dist_info_text("WHEEL")
        for line in ("Wheel-Version: 1.0", "Root-Is-Purelib: false", f"Tag: {TAG}"):
            self.assertIn(line + "\n", wheel_file)
        self.assertEqual(wheel_file.count("Tag: "), 1)

    def test_holds_the_module_the_stubs_and_the_tools(self):
        self.assertEqual(self.files[MODULE.name], MODULE.read_bytes())
        machine, characteristics = pe_machine_and_characteristics(self.files[MODULE.name])
        self.assertEqual(machine, IMAGE_FILE_MACHINE_AMD64)
        self.assertTrue(characteristics & IMAGE_FILE_DLL)
        python = SOURCE / "python"
        tree = {path.relative_to(python).as_posix(): path.read_bytes()
                for path in python.rglob("*") if path.suffix in (".py", ".pyi")}
        tree["hostlens-stubs/__init__.pyi"] = tree["hostlens.pyi"]
        packaged = {name: data for name, data in self.files.items()
                    if name != MODULE.name and not name.startswith(self.dist_info)}
        self.assertEqual(packaged, tree)

    def test_record_lists_every_file_with_its_hash(self):
        rows = list(csv.reader(io.StringIO(self.dist_info_text("RECORD"))))
        record = {name: (digest, size) for name, digest, size in rows}
        self.assertEqual(record.pop(f"{self.dist_info}/RECORD"), ("", ""))
        self.assertEqual(len(rows) - 1, len(record), "no file is listed twice")
        files = {name: data for name, data in self.files.items()
                 if name != f"{self.dist_info}/RECORD"}
        self.assertEqual(set(record), set(files))
        for name, data in files.items():
            self.assertEqual(record[name], (record_hash(data), str(len(data))), name)

    def test_entry_points_name_the_tools_main_functions(self):
        entry_points = configparser.ConfigParser(delimiters=("=",))
        entry_points.optionxform = str  # script names keep their case
        entry_points.read_string(self.dist_info_text("entry_points.txt"))
        self.assertEqual(entry_points.sections(), ["console_scripts"])
        scripts = dict(entry_points["console_scripts"])
        self.assertEqual(scripts, self.meta["scripts"])
        for script, target in scripts.items():
            with self.subTest(script):
                module, function = target.split(":")
                path = module.replace(".", "/")
                source = self.files.get(f"{path}.py") or self.files[f"{path}/__init__.py"]
                functions = {node.name for node in ast.parse(source).body
                             if isinstance(node, ast.FunctionDef)}
                self.assertIn(function, functions)

    def test_pip_installs_it_for_windows(self):
        with tempfile.TemporaryDirectory(prefix="hostlens-windows-wheel-") as target:
            completed = pip_install(target, "--platform", "win_amd64", "--python-version",
                                    "3.13", "--only-binary=:all:")
            self.assertEqual(completed.returncode, 0, completed.stderr)
            for name, data in self.files.items():
                if not name.endswith("/RECORD"):
                    self.assertEqual((Path(target) / name).read_bytes(), data, name)
            installed = Path(target) / self.dist_info / "RECORD"
            listed = {row[0] for row in csv.reader(io.StringIO(installed.read_text()))}
            self.assertLessEqual(set(self.files), listed)

    def test_pip_refuses_it_for_this_host(self):
        with tempfile.TemporaryDirectory(prefix="hostlens-windows-wheel-") as target:
            completed = pip_install(target)
            self.assertNotEqual(completed.returncode, 0)
            self.assertIn("is not a supported wheel on this platform", completed.stderr)
            self.assertEqual(os.listdir(target), [])


if __name__ == "__main__":
    unittest.main()
