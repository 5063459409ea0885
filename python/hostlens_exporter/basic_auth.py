"""HTTP basic authentication against bcrypt hashes, checked by the system's
crypt() (libxcrypt's libcrypt.so.1, which knows $2a$, $2b$ and $2y$
hashes), as web configuration files write them."""

import base64
import ctypes
import hashlib
import hmac
import re
import secrets
import threading

# $2b$ and its aliases, a two-digit cost, then 22 characters of salt and 31
# of hash in bcrypt's base-64 alphabet.
BCRYPT_HASH = re.compile(r"\$2[aby]\$(0[4-9]|[12][0-9]|3[01])\$[./A-Za-z0-9]{53}")
# libxcrypt's struct crypt_data; crypt_rn checks the size it is given.
CRYPT_DATA_SIZE = 32768
# Checks that passed are remembered, so that a scraper sending the same
# credentials every few seconds costs one bcrypt computation, not one per
# scrape. Bounded: a full cache is emptied.
CACHE_LIMIT = 256


class CryptUnavailable(RuntimeError):
    """There is no libxcrypt to check passwords with."""


def _load_crypt_rn():
    try:
        library = ctypes.CDLL("libcrypt.so.1")
    except OSError as error:
        raise CryptUnavailable(f"basic authentication needs libcrypt.so.1 (libxcrypt): "
                               f"{error}") from None
    crypt_rn = library.crypt_rn
    crypt_rn.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_int]
    crypt_rn.restype = ctypes.c_char_p
    return crypt_rn


_crypt_rn = None
_crypt_rn_lock = threading.Lock()


def _crypt_function():
    global _crypt_rn
    with _crypt_rn_lock:
        if _crypt_rn is None:
            _crypt_rn = _load_crypt_rn()
        return _crypt_rn


def crypt(password, setting):
    """crypt(3) of the password (bytes) with the setting, a full hash
    included, as bytes; None when libxcrypt refuses the setting. Thread-safe:
    every call has a work area of its own, and ctypes lets other threads run
    while it computes."""
    data = ctypes.create_string_buffer(CRYPT_DATA_SIZE)
    return _crypt_function()(password, setting, data, CRYPT_DATA_SIZE)


def check_bcrypt_hash(text):
    """Raises ValueError unless the text has the form of a bcrypt hash."""
    if not isinstance(text, str) or not BCRYPT_HASH.fullmatch(text):
        raise ValueError("not a bcrypt hash ($2y$, $2b$ or $2a$, a cost from 04 to 31, then 53 "
                         "characters; htpasswd -nBC 10 \"\" writes one)")


def credentials(authorization):
    """(user, password) of an Authorization header for the Basic scheme,
    the user as text and the password as bytes; None for anything else."""
    scheme, _, encoded = (authorization or "").strip().partition(" ")
    if scheme.lower() != "basic":
        return None
    try:
        decoded = base64.b64decode(encoded.strip(), validate=True)
        user, colon, password = decoded.partition(b":")
        user = user.decode("utf-8")
    except ValueError:  # binascii.Error and UnicodeDecodeError are ValueErrors
        return None
    # crypt() reads a C string: "pass\0more" would be checked as "pass".
    if not colon or b"\0" in password:
        return None
    return user, password


class BasicAuthenticator:
    """Checks Authorization headers against {user: bcrypt hash}."""

    def __init__(self, users):
        for user, hashed in users.items():
            check_bcrypt_hash(hashed)
        if users:
            _crypt_function()  # fails now, not at the first request, without libxcrypt
        self._users = {user: hashed.encode("ascii") for user, hashed in users.items()}
        # An unknown user is checked against a hash of the same cost all the
        # same, so that the answer takes as long as for a known one.
        self._decoy = next(iter(self._users.values()), None)
        self._cache_key = secrets.token_bytes(32)
        self._passed = set()
        self._lock = threading.Lock()

    def allows(self, authorization):
        """Whether the header names a user with the right password."""
        given = credentials(authorization)
        if given is None or self._decoy is None:
            return False
        user, password = given
        hashed = self._users.get(user)
        # A keyed digest, so that the cache never holds a password.
        key = hmac.digest(self._cache_key, repr((user, password, hashed)).encode(),
                          hashlib.sha256)
        with self._lock:
            if hashed is not None and key in self._passed:
                return True
        computed = crypt(password, hashed or self._decoy)
        matches = computed is not None and hmac.compare_digest(computed, hashed or b"")
        if matches and hashed is not None:
            with self._lock:
                if len(self._passed) >= CACHE_LIMIT:
                    self._passed.clear()
                self._passed.add(key)
        return matches and hashed is not None
