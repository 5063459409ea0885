"""Installing hostlens like any Python package, from a clean clone of the
repository (only committed files count), into fresh virtual environments,
with no package index: pip install, pip wheel, the console script, the type
stubs, pip uninstall, the editable install and the source distribution."""

import base64
import csv
import hashlib
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import unittest
import urllib.request
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
BUILD_TIMEOUT = 1500
NAME, VERSION = "hostlens", "0.1.0"
DIST_INFO = f"{NAME}-{VERSION}.dist-info"
# A program using the installed module, for a type checker: the types it
# must infer from the stubs, in order, and one call it must refuse.
TYPED_USE = """\
import hostlens

reveal_type(hostlens.get_processes())
reveal_type(hostlens.get_connection_by_pid(1))
reveal_type(hostlens.get_process_by_pid(1))

def on_child(event: hostlens.ChildProcessEventDict) -> None:
    reveal_type(event["cmdline"])

hostlens.start_tracking_children(1, on_child)
hostlens.get_process_by_pid("1")
"""
REVEALED = [
    ("hostlens.get_processes()", "list[PyProcessInfo]"),
    ("hostlens.get_connection_by_pid(1)", "PySocketConnection | None"),
    ("hostlens.get_process_by_pid(1)", "PyProcessInfo | None"),
    ('event["cmdline"]', "list[str]"),
]
SCRIPTS = ["hostlens-exporter", "hostlens-report"]
# What pip adds to an installed distribution beyond the wheel's files.
PIP_ADDITIONS = {"INSTALLER", "REQUESTED", "direct_url.json", "RECORD"}


def clean_environment():
    """The caller's environment without anything that points Python or pip
    elsewhere: no PYTHONPATH, no active virtual environment, no pip
    configuration, no package index."""
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("PYTHON", "PIP_")) and key != "VIRTUAL_ENV"}
    environment.update(PIP_CONFIG_FILE=os.devnull, PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
                       PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_INPUT="1")
    return environment


def run(command, cwd, timeout=BUILD_TIMEOUT):
    completed = subprocess.run([str(part) for part in command], cwd=cwd, env=clean_environment(),
                               capture_output=True, text=True, timeout=timeout)
    if completed.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} exited with "
                             f"{completed.returncode}\n--- stdout\n{completed.stdout}\n"
                             f"--- stderr\n{completed.stderr}")
    return completed.stdout


def record_hash(data):
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


def read_record(text):
    return {row[0]: (row[1], row[2]) for row in csv.reader(io.StringIO(text)) if row}


class Environment:
    """A fresh virtual environment in a directory of its own."""

    def __init__(self, directory):
        self.root = Path(directory)
        self.root.mkdir(exist_ok=True)
        run([sys.executable, "-m", "venv", self.root], cwd=self.root)
        self.python = self.root / "bin" / "python"
        self.site_packages = Path(run([self.python, "-c",
                                       "import sysconfig; print(sysconfig.get_path('platlib'))"],
                                      cwd=self.root).strip())

    def pip(self, *arguments, cwd):
        return run([self.python, "-m", "pip", *arguments], cwd=cwd)

    def files(self):
        """Every path in the environment, apart from pip's own package, where
        running pip leaves byte code of its own."""
        pip_dir = self.site_packages / "pip"
        return {path.relative_to(self.root).as_posix() for path in self.root.rglob("*")
                if pip_dir not in path.parents}


@unittest.skipUnless((SOURCE / ".git").exists(), "needs a git checkout to clone")
class WheelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temporary = tempfile.TemporaryDirectory(prefix="hostlens-wheel-")
        cls.addClassCleanup(cls.temporary.cleanup)
        cls.work = Path(cls.temporary.name)
        cls.clone = cls.work / "clone"
        run(["git", "clone", "--quiet", SOURCE, cls.clone], cwd=cls.work)
        cls.elsewhere = cls.work / "elsewhere"
        cls.elsewhere.mkdir()
        cls.env = Environment(cls.work / "venv")
        cls.env.pip("install", cls.clone, cwd=cls.elsewhere)
        cls.dist = cls.work / "dist"
        cls.env.pip("wheel", "--no-deps", "--wheel-dir", cls.dist, cls.clone, cwd=cls.elsewhere)
        (cls.wheel,) = cls.dist.glob("*.whl")

    def wheel_files(self):
        with zipfile.ZipFile(self.wheel) as archive:
            return {name: archive.read(name) for name in archive.namelist()}

    def test_import_from_another_directory(self):
        output = run([self.env.python, "-c",
                      "import hostlens; print(hostlens.__file__); "
                      "print(hostlens.get_process_count())"], cwd=self.elsewhere)
        module_file, count = output.split()
        self.assertEqual(Path(module_file).parent, self.env.site_packages)
        self.assertEqual(Path(module_file).name, NAME + sysconfig.get_config_var("EXT_SUFFIX"))
        self.assertGreater(int(count), 0)

    def test_report_runs_as_a_console_script(self):
        output = run([self.env.root / "bin" / "hostlens-report", "--top", "3"],
                     cwd=self.elsewhere, timeout=300)
        self.assertIn("hostlens host report", output)
        self.assertIn("the 3 with the largest working set", output)

    def test_exporter_runs_as_a_console_script(self):
        # It serves until stopped; its first line of output names its address.
        exporter = subprocess.Popen([self.env.root / "bin" / "hostlens-exporter",
                                     "--listen", "127.0.0.1:0"], cwd=self.elsewhere,
                                    env=clean_environment(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            serving = exporter.stdout.readline()
            self.assertIn("serving http://127.0.0.1:", serving)
            url = serving.split()[-1]
            with urllib.request.urlopen(url, timeout=120) as response:
                metrics = response.read().decode()
            self.assertIn('hostlens_collector_success{collector="disk"} 1\n', metrics)
            self.assertIn("hostlens_memory_total_bytes ", metrics)
        finally:
            exporter.send_signal(signal.SIGTERM)
            self.assertEqual(exporter.wait(timeout=60), 0)
            exporter.stdout.close()

    def test_stubs_are_installed_beside_the_module_and_as_a_stub_package(self):
        stub = (self.clone / "python" / "hostlens.pyi").read_bytes()
        self.assertEqual((self.env.site_packages / "hostlens.pyi").read_bytes(), stub)
        self.assertEqual((self.env.site_packages / "hostlens-stubs" / "__init__.pyi").read_bytes(),
                         stub)

    @unittest.skipUnless(shutil.which("pyright"), "pyright is not installed (tools/setup does)")
    def test_type_checker_finds_the_installed_stubs(self):
        sample = self.work / "typed_use.py"
        sample.write_text(TYPED_USE)
        output = subprocess.run(["pyright", "--outputjson", "--pythonpath", str(self.env.python),
                                 str(sample)], cwd=self.elsewhere, env=clean_environment(),
                                capture_output=True, text=True, timeout=300).stdout
        diagnostics = json.loads(output)["generalDiagnostics"]
        errors = [d["message"] for d in diagnostics if d["severity"] == "error"]
        revealed = [d["message"] for d in diagnostics if d["severity"] == "information"]
        self.assertEqual(len(errors), 1, errors)  # the str passed as a pid
        self.assertIn('"SupportsIndex"', errors[0])
        self.assertEqual(revealed, [f'Type of "{expression}" is "{type_text}"'
                                    for expression, type_text in REVEALED])

    def test_wheel_tags_and_metadata(self):
        # The tags this interpreter accepts, most specific first, as pip sees them.
        accepted = run([self.env.python, "-c",
                        "from pip._vendor.packaging.tags import sys_tags; "
                        "print(*sys_tags(), sep='\\n')"], cwd=self.elsewhere).split()
        prefix = f"{NAME}-{VERSION}-"
        self.assertTrue(self.wheel.name.startswith(prefix) and self.wheel.name.endswith(".whl"))
        tag = self.wheel.name[len(prefix):-len(".whl")]
        self.assertIn(tag, accepted)
        # Built for this interpreter's own ABI, not a stable or generic one.
        self.assertEqual(tag.rsplit("-", 1)[0], accepted[0].rsplit("-", 1)[0])
        files = self.wheel_files()
        wheel_file = files[f"{DIST_INFO}/WHEEL"].decode()
        self.assertIn("Wheel-Version: 1.0\n", wheel_file)
        self.assertIn("Root-Is-Purelib: false\n", wheel_file)
        self.assertIn(f"Tag: {tag}\n", wheel_file)
        metadata = files[f"{DIST_INFO}/METADATA"].decode()
        for line in ("Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {VERSION}",
                     "Requires-Python: >=3.13,<3.14", "Description-Content-Type: text/markdown"):
            self.assertIn(line + "\n", metadata)
        self.assertIn("# hostlens", metadata)  # the README is the long description
        self.assertEqual(files[f"{DIST_INFO}/entry_points.txt"].decode(),
                         "[console_scripts]\n"
                         "hostlens-exporter = hostlens_exporter.cli:main\n"
                         "hostlens-report = hostlens_report:main\n")

    def test_record_lists_every_file_with_its_hash(self):
        files = self.wheel_files()
        record = read_record(files.pop(f"{DIST_INFO}/RECORD").decode())
        self.assertEqual(record.pop(f"{DIST_INFO}/RECORD"), ("", ""))
        self.assertEqual(set(record), set(files))
        for name, data in files.items():
            self.assertEqual(record[name], (record_hash(data), str(len(data))), name)

    def test_pip_install_installed_exactly_the_wheel(self):
        # pip wheel gives the wheel that pip install built and installed.
        installed = read_record((self.env.site_packages / DIST_INFO / "RECORD").read_text())
        files = self.wheel_files()
        for name, data in files.items():
            if not name.endswith("/RECORD"):
                path = self.env.site_packages / name
                self.assertEqual(record_hash(path.read_bytes()), record_hash(data), name)
        extra = {name for name in installed if name not in files
                 and Path(name).name not in PIP_ADDITIONS
                 and "__pycache__" not in name
                 and name not in {f"../../../bin/{script}" for script in SCRIPTS}}
        self.assertEqual(extra, set())

    def test_wheel_is_reproducible(self):
        again = self.work / "again"
        self.env.pip("wheel", "--no-deps", "--wheel-dir", again, self.clone, cwd=self.elsewhere)
        self.assertEqual((again / self.wheel.name).read_bytes(), self.wheel.read_bytes())

    def test_uninstall_leaves_no_file_behind(self):
        with tempfile.TemporaryDirectory(dir=self.work) as directory:
            env = Environment(directory)
            before = env.files()
            env.pip("install", self.clone, cwd=self.elsewhere)
            installed = env.files() - before
            self.assertLessEqual({f"bin/{script}" for script in SCRIPTS}, installed)
            run([env.root / "bin" / "hostlens-report", "--top", "1"], cwd=self.elsewhere, timeout=300)
            env.pip("uninstall", "--yes", NAME, cwd=self.elsewhere)
            self.assertEqual(env.files() - before, set())
            self.assertEqual(before - env.files(), set())

    def test_editable_install(self):
        with tempfile.TemporaryDirectory(dir=self.work) as directory:
            env = Environment(directory)
            before = env.files()
            env.pip("install", "--editable", self.clone, cwd=self.elsewhere)
            output = run([env.python, "-c", "import hostlens, hostlens_report, hostlens_exporter; "
                          "print(hostlens.__file__); print(hostlens_report.__file__); "
                          "print(hostlens_exporter.__file__)"],
                         cwd=self.elsewhere)
            module_file, report_file, exporter_file = map(Path, output.split())
            self.assertEqual(module_file.parent, self.clone / "build-wheel" / "python")
            self.assertEqual(report_file, self.clone / "python" / "hostlens_report" / "__init__.py")
            self.assertEqual(exporter_file,
                             self.clone / "python" / "hostlens_exporter" / "__init__.py")
            env.pip("uninstall", "--yes", NAME, cwd=self.elsewhere)
            self.assertEqual(env.files(), before)

    def test_sdist_holds_the_committed_files(self):
        sdists = self.work / "sdist"
        sdists.mkdir()
        name = run([self.env.python, "-c",
                    "import sys; sys.path.insert(0, 'tools/wheel'); import hostlens_build; "
                    f"print(hostlens_build.build_sdist({str(sdists)!r}))"], cwd=self.clone).strip()
        self.assertEqual(name, f"{NAME}-{VERSION}.tar.gz")
        committed = run(["git", "ls-files"], cwd=self.clone).split("\n")
        with tarfile.open(sdists / name) as archive:
            members = {member.name for member in archive.getmembers()}
            pkg_info = archive.extractfile(f"{NAME}-{VERSION}/PKG-INFO").read().decode()
        expected = {f"{NAME}-{VERSION}/{path}" for path in committed if path}
        self.assertEqual(members, expected | {f"{NAME}-{VERSION}/PKG-INFO"})
        self.assertIn(f"Name: {NAME}\n", pkg_info)


if __name__ == "__main__":
    unittest.main()
