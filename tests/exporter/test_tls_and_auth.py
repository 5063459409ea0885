"""hostlens-exporter over HTTPS with basic authentication, from a web
configuration file: who gets an answer, what a stalled or plain-HTTP client
does to the others, and a changed file taking effect without a restart."""

import json
import os
import socket
import ssl
import tempfile
import unittest
from pathlib import Path

from exporter_process import Exporter, scrape_concurrently, wait_until
from exposition_parser import parse
from tls_files import HAVE_TOOLS, NEEDS_TOOLS, bcrypt_hash, client_context, folder_with_certificate
from tls_files import basic_authorization as basic


@unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
class TlsAndAuthTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory, cls.certificate = folder_with_certificate(cls.addClassCleanup)
        cls.config = cls.directory / "web.yml"
        cls.write_config({"prometheus": bcrypt_hash("s3cret:with colon")})
        cls.exporter = Exporter("--web.config.file", cls.config, "--read-timeout", "120",
                                listen_option="--web.listen-address",
                                ssl_context=client_context(cls.certificate),
                                authorization=basic("prometheus", "s3cret:with colon"))
        cls.addClassCleanup(cls.exporter.close)

    @classmethod
    def write_config(cls, users, headers=None):
        # YAML, as users write it; the paths are relative to the file.
        lines = ["tls_server_config:", "  cert_file: server.crt", "  key_file: server.key",
                 "basic_auth_users:"]
        lines += [f"  {user}: '{hashed}'" for user, hashed in users.items()]
        if headers:
            lines += ["http_server_config:", "  headers:"]
            lines += [f"    {name}: {json.dumps(value)}" for name, value in headers.items()]
        text = "\n".join(lines) + "\n"
        # Written whole under another name, then renamed: the exporter never
        # reads half a file.
        staged = cls.config.with_suffix(".new")
        staged.write_text(text)
        os.replace(staged, cls.config)

    def test_serves_https_to_the_right_password_only(self):
        self.assertEqual(self.exporter.scheme, "https")
        families = parse(self.exporter.scrape())
        self.assertIn("hostlens_processes", families)
        for authorization in (None, basic("prometheus", "s3cret"), basic("prometheus", ""),
                              basic("Prometheus", "s3cret:with colon"),
                              basic("nobody", "s3cret:with colon"), "Bearer s3cret"):
            for path in ("/metrics", "/", "/nothing-here"):
                with self.subTest(authorization=authorization, path=path):
                    connection = self.exporter.connect()
                    connection.request("GET", path, headers={"Authorization": authorization}
                                       if authorization else {})
                    response = connection.getresponse()
                    self.assertEqual(response.status, 401)
                    self.assertEqual(response.headers["WWW-Authenticate"],
                                     'Basic realm="hostlens-exporter"')
                    self.assertNotIn(b"hostlens_", response.read())
                    connection.close()

    def test_plain_http_and_untrusted_clients_get_nothing(self):
        with socket.create_connection((self.exporter.host, self.exporter.port)) as plain:
            plain.settimeout(30)
            plain.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
            try:
                answer = plain.recv(65536)
            except ConnectionResetError:
                answer = b""  # the handshake failed with the request unread
        self.assertNotIn(b"hostlens_", answer)
        # A client that does not trust the certificate.
        with self.assertRaises(ssl.SSLCertVerificationError), \
                socket.create_connection((self.exporter.host, self.exporter.port)) as raw:
            ssl.create_default_context().wrap_socket(raw, server_hostname="127.0.0.1")
        self.exporter.scrape()  # the server is unharmed

    def test_a_stalled_handshake_holds_up_nobody(self):
        # The handshakes happen on each connection's own thread: clients
        # that connect and send nothing, or half a handshake, do not keep
        # the others from being answered.
        stalled = [socket.create_connection((self.exporter.host, self.exporter.port))
                   for _ in range(3)]
        stalled[1].sendall(b"\x16\x03\x01\x02\x00\x01")  # the start of a ClientHello
        try:
            results, failures = scrape_concurrently(self.exporter, clients=4, scrapes_each=1)
            self.assertEqual((len(results), failures), (4, []))
        finally:
            for client in stalled:
                client.close()

    def test_a_changed_file_takes_effect_without_a_restart(self):
        try:
            self.write_config({"scraper": bcrypt_hash("n3w")},
                              headers={"X-Content-Type-Options": "nosniff"})
            status, headers, _ = wait_until(
                lambda: (answer := self.exporter.request(authorization=basic("scraper", "n3w")))
                and answer[0] == 200 and answer, 30, "the new password to be taken")
            self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
            self.assertEqual(self.exporter.request()[0], 401, "the old password is refused")
            # A file that can no longer be used: no connection gets past the
            # handshake, not even with the last good password, until it is fixed.
            self.config.write_text("basic_auth_users: {scraper: not-a-hash}\n")

            def refused():
                try:
                    self.exporter.request(authorization=basic("scraper", "n3w"))
                except OSError:  # an SSLError, or the connection reset
                    return True
                return False

            wait_until(refused, 30, "the refusal")
            wait_until(lambda: "answering nothing until it is fixed" in self.exporter.output(),
                       10, "the line on standard error")
        finally:
            self.write_config({"prometheus": bcrypt_hash("s3cret:with colon")})
        wait_until(lambda: self.exporter.request()[0] == 200, 30, "the first file back")


@unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
class AuthWithoutTlsTest(unittest.TestCase):
    def test_plain_http_with_a_password_and_a_broken_file(self):
        folder = tempfile.TemporaryDirectory(prefix="hostlens-auth-")
        self.addCleanup(folder.cleanup)
        config = Path(folder.name) / "web.json"
        config.write_text(json.dumps({"basic_auth_users": {"p": bcrypt_hash("pw")}}))
        exporter = Exporter("--web.config.file", config, authorization=basic("p", "pw"))
        self.addCleanup(exporter.close)
        self.assertEqual(exporter.scheme, "http")
        self.assertIn("hostlens_processes", parse(exporter.scrape()))
        self.assertEqual(exporter.request(authorization=basic("p", "px"))[0], 401)
        config.write_text("{")
        wait_until(lambda: exporter.request()[0] == 500, 30, "the refusal")


if __name__ == "__main__":
    unittest.main()
