"""The listen address of the command line: loopback unless told otherwise,
and HOST:PORT refused when it is not one."""

import argparse
import contextlib
import io
import socket
import unittest

from hostlens_exporter.cli import listen_address, parse_arguments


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
                with contextlib.redirect_stderr(io.StringIO()), \
                        self.assertRaises(SystemExit) as exit:
                    parse_arguments(["--listen", text])
                self.assertEqual(exit.exception.code, 2)


if __name__ == "__main__":
    unittest.main()
