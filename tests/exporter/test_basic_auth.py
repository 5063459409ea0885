"""Basic authentication: bcrypt hashes checked by libxcrypt against
published and htpasswd-made hashes, the Authorization header read strictly,
and a passed check remembered without ever letting another password in."""

import base64
import unittest
from unittest import mock

from hostlens_exporter import basic_auth
from hostlens_exporter.basic_auth import BasicAuthenticator, check_bcrypt_hash, credentials, crypt
from tls_files import HAVE_TOOLS, NEEDS_TOOLS, bcrypt_hash
from tls_files import basic_authorization as basic

# A published bcrypt test vector (Openwall's crypt_blowfish), under each
# prefix: they differ only for passwords with bytes above 0x7f.
VECTOR_PASSWORD = b"U*U"
VECTOR_HASHES = [f"${prefix}$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"
                 for prefix in ("2a", "2b", "2y")]


class CryptTest(unittest.TestCase):
    def test_published_vector(self):
        for hashed in VECTOR_HASHES:
            with self.subTest(hashed=hashed):
                self.assertEqual(crypt(VECTOR_PASSWORD, hashed.encode()), hashed.encode())
                self.assertNotEqual(crypt(b"U*V", hashed.encode()), hashed.encode())

    @unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
    def test_htpasswd_hash(self):
        hashed = bcrypt_hash("correct horse")
        self.assertTrue(hashed.startswith("$2y$05$"), hashed)
        self.assertEqual(crypt(b"correct horse", hashed.encode()), hashed.encode())
        self.assertNotEqual(crypt(b"correct horsf", hashed.encode()), hashed.encode())

    def test_only_bcrypt_hashes_are_taken(self):
        refused = ["", "secret", "$1$abc$OGyl6dDvZCDiGmIVbeuCq/",  # MD5-crypt
                   "$6$salt$" + "x" * 86,  # SHA-512-crypt
                   VECTOR_HASHES[0][:-1],  # one character short
                   VECTOR_HASHES[0] + "x",
                   VECTOR_HASHES[0].replace("$05$", "$03$"),  # cost below 4
                   VECTOR_HASHES[0].replace("$05$", "$32$"),
                   VECTOR_HASHES[0].replace("$2a$", "$2x$"),
                   VECTOR_HASHES[0].replace("C", "!", 1), None, 42]
        for hashed in refused:
            with self.subTest(hashed=hashed):
                with self.assertRaises(ValueError):
                    check_bcrypt_hash(hashed)
        for hashed in VECTOR_HASHES:
            check_bcrypt_hash(hashed)


class CredentialsTest(unittest.TestCase):
    def test_header_forms(self):
        cases = [
            (basic(b"alice", b"pw"), ("alice", b"pw")),
            ("basic " + basic(b"alice", b"pw").split()[1], ("alice", b"pw")),  # any case
            (basic(b"alice", b"a:b:c"), ("alice", b"a:b:c")),  # the first colon splits
            (basic(b"", b"pw"), ("", b"pw")),
            (basic("\u00e9l\u00e8ve".encode(), b"\xff\xfe"), ("\u00e9l\u00e8ve", b"\xff\xfe")),
            (basic(b"\xff", b"pw"), None),  # a user name that is not UTF-8
            (basic(b"alice", b"pw\0more"), None),  # crypt() would stop at the NUL
            ("Basic " + base64.b64encode(b"alice").decode(), None),  # no colon
            ("Basic YWxpY2U6cHc", None),  # base 64 without its padding
            ("Basic YWxp!2U6cHc=", None),
            ("Bearer " + basic(b"alice", b"pw").split()[1], None),
            ("Basic", None), ("", None), (None, None),
        ]
        for header, expected in cases:
            with self.subTest(header=header):
                self.assertEqual(credentials(header), expected)


class BasicAuthenticatorTest(unittest.TestCase):
    def setUp(self):
        self.authenticator = BasicAuthenticator({"alice": VECTOR_HASHES[2],
                                                 "bob": VECTOR_HASHES[1]})

    def test_who_is_let_in(self):
        cases = [(basic(b"alice", b"U*U"), True), (basic(b"bob", b"U*U"), True),
                 (basic(b"alice", b"U*V"), False), (basic(b"alice", b""), False),
                 (basic(b"Alice", b"U*U"), False), (basic(b"carol", b"U*U"), False),
                 (basic(b"alice", b"U*U\0"), False), (None, False)]
        for header, allowed in cases:
            with self.subTest(header=header):
                self.assertIs(self.authenticator.allows(header), allowed)

    def test_a_passed_check_is_remembered_for_that_password_only(self):
        with mock.patch.object(basic_auth, "crypt", wraps=basic_auth.crypt) as computed:
            for _ in range(3):
                self.assertTrue(self.authenticator.allows(basic(b"alice", b"U*U")))
            self.assertEqual(computed.call_count, 1)
            for _ in range(2):
                self.assertFalse(self.authenticator.allows(basic(b"alice", b"U*V")))
                self.assertFalse(self.authenticator.allows(basic(b"bob", b"U*V")))
            self.assertEqual(computed.call_count, 5, "a failed check is never remembered")

    def test_an_unknown_user_costs_a_hash_computation_too(self):
        # Else the time of the answer would tell which users exist.
        with mock.patch.object(basic_auth, "crypt", wraps=basic_auth.crypt) as computed:
            self.assertFalse(self.authenticator.allows(basic(b"carol", b"U*U")))
        self.assertEqual(computed.call_count, 1)

    def test_no_users_lets_nobody_in(self):
        self.assertFalse(BasicAuthenticator({}).allows(basic(b"alice", b"U*U")))


if __name__ == "__main__":
    unittest.main()
