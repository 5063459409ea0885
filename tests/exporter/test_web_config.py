"""The web configuration file: what it turns on, in its YAML and its JSON
forms, every setting refused that the exporter cannot honour, and the file
read again when it, or a certificate it names, changes."""

import io
import json
import os
import ssl
import unittest

from hostlens_exporter import yaml_documents
from hostlens_exporter.web_config import WebConfigError, WebConfigSource, parse_web_config
from hostlens_exporter.yaml_documents import DocumentError, load_document
from test_basic_auth import VECTOR_HASHES
from tls_files import HAVE_TOOLS, NEEDS_TOOLS, folder_with_certificate, write_certificate
from tls_files import basic_authorization as basic

FULL = f"""\
# A comment, as YAML allows.
tls_server_config:
  cert_file: server.crt
  key_file: server.key
  min_version: TLS13
http_server_config:
  http2: true
  headers:
    X-Frame-Options: deny
    Content-Security-Policy: ""
basic_auth_users:
  alice: {VECTOR_HASHES[2]}
  'bob': "{VECTOR_HASHES[1]}"
"""


@unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
class ParseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory, _ = folder_with_certificate(cls.addClassCleanup)

    def parse(self, text):
        return parse_web_config(text, self.directory)

    def assert_full(self, config):
        self.assertEqual(config.tls_context.minimum_version, ssl.TLSVersion.TLSv1_3)
        self.assertEqual(config.tls_context.verify_mode, ssl.CERT_NONE)
        self.assertEqual(config.headers, {"X-Frame-Options": "deny"})
        self.assertTrue(config.authenticator.allows(basic(b"bob", b"U*U")))
        self.assertFalse(config.authenticator.allows(basic(b"bob", b"U*V")))

    @unittest.skipIf(yaml_documents.find_yaml() is None, "no YAML parser (python3-yaml)")
    def test_yaml_form(self):
        self.assert_full(self.parse(FULL))

    def test_json_form_with_and_without_a_yaml_parser(self):
        text = json.dumps({
            "tls_server_config": {"cert_file": "server.crt", "key_file": "server.key",
                                  "min_version": "TLS13"},
            "http_server_config": {"http2": True, "headers": {"X-Frame-Options": "deny",
                                                              "Content-Security-Policy": ""}},
            "basic_auth_users": {"alice": VECTOR_HASHES[2], "bob": VECTOR_HASHES[1]}})
        self.assert_full(self.parse(text))
        self.assertEqual(load_document(text, yaml=None), load_document(text))
        with self.assertRaisesRegex(DocumentError, "must be written as JSON"):
            load_document(FULL, yaml=None)

    def test_what_is_optional(self):
        cases = [("", None, None), ("{}", None, None),
                 ("tls_server_config: {}", None, None),
                 ("tls_server_config:\n  min_version: TLS13", None, None),
                 ("basic_auth_users: {}", None, None),
                 (f"basic_auth_users: {{alice: '{VECTOR_HASHES[0]}'}}", None, "alice"),
                 ("tls_server_config: {cert_file: server.crt, key_file: server.key}",
                  ssl.TLSVersion.TLSv1_2, None)]
        for text, minimum, user in cases:
            with self.subTest(text=text):
                config = self.parse(text)
                self.assertEqual(config.tls_context and config.tls_context.minimum_version,
                                 minimum)
                self.assertEqual(config.authenticator is not None, user is not None)

    def test_client_certificates(self):
        config = self.parse("tls_server_config: {cert_file: server.crt, key_file: server.key, "
                            "client_ca_file: server.crt, "
                            "client_auth_type: RequireAndVerifyClientCert}")
        self.assertEqual(config.tls_context.verify_mode, ssl.CERT_REQUIRED)

    def test_refused(self):
        tls = "tls_server_config: {cert_file: server.crt, key_file: server.key, "
        cases = [
            ("- a list", "expected a mapping"),
            ("tls_server_config: [cert_file]", "expected a mapping"),
            ("web_config: {}", "unknown setting 'web_config'"),
            (tls + "certfile: x}", "unknown setting 'certfile'"),
            ("tls_server_config: {cert_file: server.crt}", "missing key_file"),
            ("tls_server_config: {key_file: server.key}", "missing cert_file"),
            ("tls_server_config: {cert_file: nowhere.crt, key_file: server.key}",
             "cannot load the certificate"),
            ("tls_server_config: {cert_file: server.key, key_file: server.crt}",
             "cannot load the certificate"),
            (tls + "client_auth_type: RequireAnyClientCert, client_ca_file: server.crt}",
             "without verifying it"),
            (tls + "client_auth_type: RequestClientCert}", "without verifying it"),
            (tls + "client_auth_type: VerifyClientCertIfGiven}", "needs client_ca_file"),
            (tls + "client_ca_file: server.crt}", "would not be checked"),
            (tls + "client_auth_type: Always}", "'Always' is not one of"),
            (tls + "min_version: TLS13, max_version: TLS12}", "min_version is above"),
            (tls + "min_version: SSL3}", "'SSL3' is not one of"),
            (tls + "min_version: 12}", "expected a text"),
            (tls + "cipher_suites: [TLS_AES_128_GCM_SHA256]}", "not supported"),
            (tls + "curve_preferences: [X25519]}", "not supported"),
            (tls + "prefer_server_cipher_suites: maybe}", "expected true or false"),
            ("tls_server_config: {cert: '-----BEGIN CERTIFICATE-----'}", "inline"),
            ("rate_limit: {interval: 1s, burst: 5}", "not supported"),
            ("http_server_config: {http2: sometimes}", "expected true or false"),
            ("http_server_config: {headers: {Server: x}}", "'Server' is not one of"),
            ("http_server_config: {headers: {X-Frame-Options: allow}}", "is not allowed"),
            ("http_server_config: {headers: {X-Content-Type-Options: sniff}}",
             "is not allowed"),
            # A line feed would end the header and start another.
            ('http_server_config: {headers: {X-XSS-Protection: "1\\r\\nSet-Cookie: x=1"}}',
             "is not allowed"),
            ("basic_auth_users: {alice: secret}", "not a bcrypt hash"),
            ("basic_auth_users: {alice: '$1$abc$OGyl6dDvZCDiGmIVbeuCq/'}", "not a bcrypt hash"),
            (f"basic_auth_users: {{'al:ice': '{VECTOR_HASHES[0]}'}}", "not a user name"),
            (f"basic_auth_users: {{'': '{VECTOR_HASHES[0]}'}}", "not a user name"),
            ("basic_auth_users: [alice]", "expected a mapping"),
            ("{unclosed", "not a"),
        ]
        if yaml_documents.find_yaml() is not None:
            # The safe loader builds no Python object.
            cases.append(("!!python/object/apply:os.system ['true']", "not a YAML document"))
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(WebConfigError, message):
                    self.parse(text)


@unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
class ReloadTest(unittest.TestCase):
    def setUp(self):
        self.directory, self.certificate = folder_with_certificate(self.addCleanup)
        self.path = self.directory / "web.yml"
        self.log = io.StringIO()

    def write(self, users, tls=True):
        document = {"basic_auth_users": users}
        if tls:
            document["tls_server_config"] = {"cert_file": "server.crt",
                                             "key_file": "server.key"}
        self.path.write_text(json.dumps(document))
        # Two writes within the file system's time resolution must differ.
        os.utime(self.path, ns=(0, self.path.stat().st_mtime_ns + 10**9))

    def test_a_changed_file_is_read_again_and_a_broken_one_answers_nothing(self):
        self.write({"alice": VECTOR_HASHES[0]})
        source = WebConfigSource(self.path, stream=self.log)
        self.assertTrue(source.uses_tls)
        first = source.current()
        self.assertIs(source.current(), first, "unchanged: not read again")
        self.assertTrue(first.authenticator.allows(basic(b"alice", b"U*U")))

        self.write({"bob": VECTOR_HASHES[1]})
        second = source.current()
        self.assertFalse(second.authenticator.allows(basic(b"alice", b"U*U")))
        self.assertTrue(second.authenticator.allows(basic(b"bob", b"U*U")))

        self.write({"bob": "plain text"})
        for _ in range(2):
            with self.assertRaisesRegex(WebConfigError, "not a bcrypt hash"):
                source.current()
        self.write({"bob": VECTOR_HASHES[1]}, tls=False)
        with self.assertRaisesRegex(WebConfigError, "restart"):
            source.current()
        self.write({"carol": VECTOR_HASHES[2]})
        self.assertTrue(source.current().authenticator.allows(basic(b"carol", b"U*U")))
        # Each change once; the failure repeated on the second request not.
        kinds = [("read again" if "read the web configuration again" in line else
                  "restart" if "restart it; answering nothing" in line else
                  "broken" if "bcrypt hash" in line and "answering nothing" in line else line)
                 for line in self.log.getvalue().splitlines()]
        self.assertEqual(kinds, ["read again", "broken", "restart", "read again"])

    def test_a_renewed_certificate_is_read_again(self):
        self.write({"alice": VECTOR_HASHES[0]})
        source = WebConfigSource(self.path, stream=self.log)
        first = source.current()
        write_certificate(self.directory)  # the same names, new files
        self.assertIsNot(source.current(), first)

    def test_an_unusable_file_at_start_is_an_error(self):
        for content in (None, "tls_server_config: {cert_file: server.crt}"):
            with self.subTest(content=content):
                if content is not None:
                    self.path.write_text(content)
                with self.assertRaises(WebConfigError):
                    WebConfigSource(self.path, stream=self.log)


if __name__ == "__main__":
    unittest.main()
