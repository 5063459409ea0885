"""The user documentation against the module: the API reference has a
section for every function and class, and every Python example of the
README and of docs/ runs, and passes pyright and mypy in strict mode against
the type stubs."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import hostlens

ROOT = Path(__file__).resolve().parents[2]
API = ROOT / "docs" / "api.md"
DOCUMENTS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
STUBS = ROOT / "python"
EXAMPLE = re.compile(r"^```python\n(.*?)^```", re.MULTILINE | re.DOTALL)
# A program that each type checker must refuse on exactly these lines: a str
# passed as a pid shows that it reads the stub, a function without
# annotations that it checks in strict mode.
CANARY = """\
import hostlens
hostlens.get_process_by_pid("1")
def untyped(value): return value
"""
CANARY_LINES = [2, 3]
SETUP_HINT = "tools/setup installs it"


def examples(document):
    """(line number of the opening fence, code) of each Python block of a
    Markdown file."""
    text = document.read_text(encoding="utf-8")
    return [(text.count("\n", 0, match.start()) + 1, match.group(1))
            for match in EXAMPLE.finditer(text)]


class DocumentationTest(unittest.TestCase):
    def test_the_reference_has_a_section_for_every_name(self):
        headings = re.findall(r"^###+ `(\w+)", API.read_text(encoding="utf-8"), re.MULTILINE)
        # The event classes and the tracker handles share a section each.
        documented = set(headings) | {"PySocketConnectionEvent", "PyProcessSocketTracker",
                                      "PyProcessQueueTracker"}
        self.assertEqual(sorted(set(hostlens.__all__) - documented), [])
        private = {name for name in vars(hostlens)
                   if name.startswith("_") and not name.startswith("__")}
        self.assertEqual(sorted(private - documented), [])


class ExamplesTest(unittest.TestCase):
    """Each example is a file of its own, run as a user would run it, and
    named after where it stands, so that a diagnostic leads back to its
    document and line."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        temporary = tempfile.TemporaryDirectory(prefix="hostlens-doc-examples-")
        cls.addClassCleanup(temporary.cleanup)
        cls.directory = Path(temporary.name)
        cls.places = {}  # file name: (document name, line of its opening fence)
        for document in DOCUMENTS:
            for line, code in examples(document):
                name = f"{document.stem.replace('-', '_')}_{line}.py"
                (cls.directory / name).write_text(code, encoding="utf-8")
                cls.places[name] = (document.name, line)
        (cls.directory / "canary.py").write_text(CANARY, encoding="utf-8")

    def test_examples_run(self):
        for name, (document, line) in self.places.items():
            with self.subTest(f"{document}:{line}"):
                completed = subprocess.run([sys.executable, str(self.directory / name)],
                                           capture_output=True, text=True, timeout=60,
                                           env=dict(os.environ), cwd=ROOT)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertTrue(completed.stdout, "an example shows its result")

    def checker(self, name):
        path = shutil.which(name)
        if path is None:
            self.fail(f"{name} is not installed ({SETUP_HINT})")
        return path

    def run_checker(self, command, environment=None):
        return subprocess.run(command, capture_output=True, text=True, timeout=600,
                              cwd=self.directory, env={**os.environ, **(environment or {})})

    def assert_only_the_canary_is_refused(self, diagnostics):
        """diagnostics: (file name, line in the file, message)."""
        canary = sorted({line for name, line, _ in diagnostics if name == "canary.py"})
        self.assertEqual(canary, CANARY_LINES, diagnostics)
        refused = {}
        for name, line, message in diagnostics:
            if name != "canary.py":
                document, fence = self.places[name]
                refused.setdefault(f"{document}:{fence}", []).append(
                    f"line {fence + line}: {message}")
        self.assertEqual(refused, {})

    def test_examples_pass_pyright_in_strict_mode(self):
        config = {
            "typeCheckingMode": "strict",
            "pythonVersion": "3.13",
            "extraPaths": [str(STUBS)],
            # The stub is what is checked; the module itself is found at run time.
            "reportMissingModuleSource": "none",
        }
        (self.directory / "pyrightconfig.json").write_text(json.dumps(config))
        completed = self.run_checker([self.checker("pyright"), "--outputjson", "--pythonpath",
                                      sys.executable, "--project", str(self.directory)])
        report = json.loads(completed.stdout)
        self.assertEqual(report["summary"]["filesAnalyzed"], len(self.places) + 1)
        self.assert_only_the_canary_is_refused(
            [(Path(d["file"]).name, d["range"]["start"]["line"] + 1, d["message"])
             for d in report["generalDiagnostics"] if d["severity"] in ("error", "warning")])

    def test_examples_pass_mypy_in_strict_mode(self):
        # Debian's mypy runs on the system's Python and checks for 3.13.
        completed = self.run_checker(
            [self.checker("mypy"), "--strict", "--python-version", "3.13", "--cache-dir",
             str(self.directory / ".mypy_cache"), "--no-error-summary", "--show-error-codes",
             *sorted(self.places), "canary.py"],
            {"MYPYPATH": str(STUBS)})
        self.assertIn(completed.returncode, (0, 1), completed.stderr)
        diagnostics = []
        for text in completed.stdout.splitlines():
            found = re.match(r"^([^:]+\.py):(\d+): error: (.*)$", text)
            if found:
                diagnostics.append((found[1], int(found[2]), found[3]))
        self.assert_only_the_canary_is_refused(diagnostics)


if __name__ == "__main__":
    unittest.main()
