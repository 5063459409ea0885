"""The user documentation against the module: the API reference has a
section for every function and class, and every Python example of the
README and the reference runs."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

import hostlens

ROOT = Path(__file__).resolve().parents[2]
API = ROOT / "docs" / "api.md"
DOCUMENTS = [ROOT / "README.md", API]
EXAMPLE = re.compile(r"^```python\n(.*?)^```", re.MULTILINE | re.DOTALL)


def examples(document):
    """(line number, code) of each Python block of a Markdown file."""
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

    def test_examples_run(self):
        for document in DOCUMENTS:
            for line, code in examples(document):
                with self.subTest(f"{document.name}:{line}"):
                    completed = subprocess.run([sys.executable, "-c", code], capture_output=True,
                                               text=True, timeout=60, env=dict(os.environ),
                                               cwd=ROOT)
                    self.assertEqual(completed.returncode, 0, completed.stderr)
                    self.assertTrue(completed.stdout, "an example shows its result")


if __name__ == "__main__":
    unittest.main()
