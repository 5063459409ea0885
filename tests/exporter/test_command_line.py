"""The command line: the listen address (loopback unless told otherwise,
HOST:PORT refused when it is not one), the per-process counts, --version,
and a web configuration that cannot be used."""

import argparse
import contextlib
import io
import os
import re
import socket
import subprocess
import sys
import tempfile
import tomllib
import unittest
from pathlib import Path

from hostlens_exporter.cli import listen_address, main, parse_arguments
from hostlens_exporter.process_selection import TopCounts

SOURCE_TREE = Path(__file__).resolve().parents[2]


def refused(arguments):
    """The exit status of parsing the arguments, which must fail."""
    with contextlib.redirect_stderr(io.StringIO()), \
            unittest.TestCase().assertRaises(SystemExit) as exit:
        parse_arguments(arguments)
    return exit.exception.code


class ListenAddressTest(unittest.TestCase):
    def test_default_is_loopback(self):
        family, _, _, _, address = parse_arguments([]).listen
        self.assertEqual((family, address), (socket.AF_INET, ("127.0.0.1", 9855)))

    def test_addresses(self):
        cases = [("127.0.0.1:9100", socket.AF_INET, "127.0.0.1", 9100),
                 ("0.0.0.0:0", socket.AF_INET, "0.0.0.0", 0),
                 ("[::1]:9855", socket.AF_INET6, "::1", 9855),
                 ("[::]:65535", socket.AF_INET6, "::", 65535)]
        for text, family, host, port in cases:
            with self.subTest(text=text):
                entry = listen_address(text)
                self.assertEqual((entry[0], entry[4][:2]), (family, (host, port)))

    def test_refused(self):
        for text in ("9855", ":9855", "127.0.0.1", "127.0.0.1:", "127.0.0.1:65536",
                     "127.0.0.1:-1", "::1:9855", "[::1]", "[::1]:x"):
            with self.subTest(text=text):
                with self.assertRaises(argparse.ArgumentTypeError):
                    listen_address(text)
                self.assertEqual(refused(["--listen", text]), 2)
                self.assertEqual(refused(["--web.listen-address", text]), 2)

    def test_both_spellings_and_only_one_address(self):
        for arguments in (["--web.listen-address", "[::1]:9100"],
                          ["--web.listen-address=[::1]:9100"], ["--listen", "[::1]:9100"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(parse_arguments(arguments).listen[4][:2], ("::1", 9100))
        # Keeping the last of two would silently not listen on the first.
        self.assertEqual(refused(["--listen", "127.0.0.1:1", "--web.listen-address",
                                  "127.0.0.1:2"]), 2)


class TopCountsTest(unittest.TestCase):
    def test_counts(self):
        cases = [([], TopCounts(10, 10, 10)),
                 (["--top", "3"], TopCounts(3, 3, 3)),
                 (["--top", "0"], TopCounts(0, 0, 0)),
                 (["--top.cpu", "0"], TopCounts(10, 0, 10)),
                 (["--top", "4", "--top.network", "1"], TopCounts(4, 4, 1)),
                 (["--top.network", "1", "--top", "4"], TopCounts(4, 4, 1)),
                 (["--top.memory", "2", "--top.cpu", "5", "--top.network", "7"],
                  TopCounts(2, 5, 7))]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                self.assertEqual(parse_arguments(arguments).tops, expected)

    def test_refused(self):
        for arguments in (["--top", "-1"], ["--top.cpu", "-1"], ["--top.memory", "x"],
                          ["--top.network", "1.5"], ["--top.disk", "3"]):
            with self.subTest(arguments=arguments):
                self.assertEqual(refused(arguments), 2)


class VersionTest(unittest.TestCase):
    def test_version_names_the_tree_version_and_the_platform(self):
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            self.assertEqual(main(["--version"]), 0)
        version = tomllib.loads((SOURCE_TREE / "pyproject.toml").read_text())["project"]["version"]
        lines = output.getvalue().splitlines()
        self.assertEqual(lines[0], f"hostlens-exporter, version {version}")
        self.assertIn(f"platform: {sys.platform}/", output.getvalue())


class UnusableWebConfigTest(unittest.TestCase):
    def test_the_exporter_does_not_start(self):
        folder = tempfile.TemporaryDirectory(prefix="hostlens-web-config-")
        self.addCleanup(folder.cleanup)
        config = Path(folder.name) / "web.yml"
        config.write_text('{"basic_auth_users": {"alice": "secret"}}')
        cases = [(config, "not a bcrypt hash"), (config.with_name("none.yml"), "cannot read")]
        for path, message in cases:
            with self.subTest(path=path):
                ran = subprocess.run([sys.executable, "-m", "hostlens_exporter", "--listen",
                                      "127.0.0.1:0", "--web.config.file", path],
                                     capture_output=True, text=True, timeout=60,
                                     env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"})
                self.assertEqual(ran.returncode, 1, ran.stderr)
                self.assertRegex(ran.stderr, re.escape(str(path)) + ".*" + message)
                self.assertNotIn("serving", ran.stdout)


if __name__ == "__main__":
    unittest.main()
