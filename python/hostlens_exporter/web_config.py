"""The web configuration file (--web.config.file): TLS, basic authentication
and extra response headers, in the format other Prometheus exporters read.

    tls_server_config:
      cert_file: server.crt          # relative to the file's own directory
      key_file: server.key
    basic_auth_users:
      prometheus: $2y$10$...          # bcrypt

Settings that this exporter cannot honour are refused when the file is read,
never ignored: a file that asks for more protection than it gets must not
start a server. The file and the files it names are read again when one of
them changes, so that renewed certificates and changed passwords take effect
without a restart."""

import dataclasses
import os
import ssl
import sys
import threading
from pathlib import Path

from .basic_auth import BasicAuthenticator
from .yaml_documents import DocumentError, load_document

TLS_VERSIONS = {"TLS10": ssl.TLSVersion.TLSv1, "TLS11": ssl.TLSVersion.TLSv1_1,
                "TLS12": ssl.TLSVersion.TLSv1_2, "TLS13": ssl.TLSVersion.TLSv1_3}
CLIENT_AUTH_TYPES = {"NoClientCert": ssl.CERT_NONE, "VerifyClientCertIfGiven": ssl.CERT_OPTIONAL,
                     "RequireAndVerifyClientCert": ssl.CERT_REQUIRED}
# Headers a configuration may add to every answer, with the values each
# accepts (None: any text on one line).
RESPONSE_HEADERS = {"Content-Security-Policy": None, "X-Frame-Options": {"deny", "sameorigin"},
                    "X-Content-Type-Options": {"nosniff"}, "X-XSS-Protection": None,
                    "Strict-Transport-Security": None}
TOP_LEVEL_KEYS = {"tls_server_config", "http_server_config", "basic_auth_users", "rate_limit"}
TLS_KEYS = {"cert_file", "key_file", "client_ca_file", "client_auth_type", "min_version",
            "max_version", "prefer_server_cipher_suites", "cipher_suites", "curve_preferences",
            "cert", "key", "client_ca", "client_allowed_sans"}
HTTP_KEYS = {"http2", "headers"}
# Keys of the format that this exporter does not implement, and what to do
# instead.
UNSUPPORTED = {
    "cert": "inline certificates are not supported: write it to a file for cert_file",
    "key": "inline keys are not supported: write it to a file for key_file",
    "client_ca": "inline certificates are not supported: write it to a file for client_ca_file",
    "client_allowed_sans": "not supported",
    "cipher_suites": "not supported: leave it out for OpenSSL's defaults",
    "curve_preferences": "not supported: leave it out for OpenSSL's defaults",
    "rate_limit": "not supported",
}


class WebConfigError(ValueError):
    """The web configuration file cannot be used; the message says why."""


@dataclasses.dataclass(frozen=True)
class WebConfig:
    tls_context: ssl.SSLContext | None
    authenticator: BasicAuthenticator | None
    headers: dict[str, str]


def _place(where, key=None):
    """Where in the document, as a dotted path ("" being its top level)."""
    return ".".join(part for part in (where, key) if part) or "the document"


def _mapping(value, where):
    if value is None:
        return {}
    if not isinstance(value, dict):
        raise WebConfigError(f"{_place(where)}: expected a mapping, found {value!r}")
    return value


def _check_keys(section, allowed, where):
    for key in section:
        if key not in allowed:
            raise WebConfigError(f"{_place(where)}: unknown setting {key!r}")
        if key in UNSUPPORTED and section[key] not in (None, [], ""):
            raise WebConfigError(f"{_place(where, key)}: {UNSUPPORTED[key]}")


def _text(section, key, where, default=""):
    value = section.get(key)
    if value is None:
        return default
    if not isinstance(value, str):
        raise WebConfigError(f"{where}.{key}: expected a text, found {value!r}")
    return value


def _choice(section, key, choices, default, where):
    value = _text(section, key, where, default)
    if value not in choices:
        raise WebConfigError(f"{where}.{key}: {value!r} is not one of {', '.join(choices)}")
    return choices[value]


def tls_context(section, directory):
    """The server's SSLContext for a tls_server_config section, or None when
    the section names no file at all (the server then speaks plain HTTP)."""
    where = "tls_server_config"
    _check_keys(section, TLS_KEYS, where)
    files = {key: _text(section, key, where) for key in ("cert_file", "key_file",
                                                         "client_ca_file")}
    client_auth = _text(section, "client_auth_type", where)
    if not any(files.values()) and not client_auth:
        return None
    for key in ("cert_file", "key_file"):
        if not files[key]:
            raise WebConfigError(f"{where}: missing {key}")
    if client_auth in ("RequestClientCert", "RequireAnyClientCert"):
        raise WebConfigError(f"{where}.client_auth_type: {client_auth} accepts a client "
                             f"certificate without verifying it, which this exporter does not "
                             f"do: use VerifyClientCertIfGiven or RequireAndVerifyClientCert")
    verify_mode = _choice(section, "client_auth_type", CLIENT_AUTH_TYPES, "NoClientCert", where)
    if verify_mode != ssl.CERT_NONE and not files["client_ca_file"]:
        raise WebConfigError(f"{where}: client_auth_type {client_auth} needs client_ca_file")
    if verify_mode == ssl.CERT_NONE and files["client_ca_file"]:
        raise WebConfigError(f"{where}: client_ca_file is set but client_auth_type is "
                             f"NoClientCert, so client certificates would not be checked")
    minimum = _choice(section, "min_version", TLS_VERSIONS, "TLS12", where)
    maximum = _choice(section, "max_version", TLS_VERSIONS, "TLS13", where)
    if minimum > maximum:
        raise WebConfigError(f"{where}: min_version is above max_version")
    prefer_server_ciphers = section.get("prefer_server_cipher_suites", True)
    if not isinstance(prefer_server_ciphers, bool):
        raise WebConfigError(f"{where}.prefer_server_cipher_suites: expected true or false")

    paths = {key: directory / name for key, name in files.items() if name}
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version, context.maximum_version = minimum, maximum
    if not prefer_server_ciphers:
        context.options &= ~ssl.OP_CIPHER_SERVER_PREFERENCE
    try:
        context.load_cert_chain(paths["cert_file"], paths["key_file"])
        if "client_ca_file" in paths:
            context.load_verify_locations(paths["client_ca_file"])
    except (OSError, ssl.SSLError) as error:
        raise WebConfigError(f"{where}: cannot load the certificate or key: {error}") from None
    context.verify_mode = verify_mode
    return context


def response_headers(section):
    where = "http_server_config"
    _check_keys(section, HTTP_KEYS, where)
    # http2 is accepted either way: the exporter answers in HTTP/1.1, which
    # every client that asks for HTTP/2 also speaks.
    if not isinstance(section.get("http2", True), bool):
        raise WebConfigError(f"{where}.http2: expected true or false")
    headers = {}
    for name, value in _mapping(section.get("headers"), f"{where}.headers").items():
        if name not in RESPONSE_HEADERS:
            raise WebConfigError(f"{where}.headers: {name!r} is not one of "
                                 f"{', '.join(RESPONSE_HEADERS)}")
        value = _text(section["headers"], name, f"{where}.headers")
        if not value:
            continue  # blank: left unset
        allowed = RESPONSE_HEADERS[name]
        if any(ord(character) < 0x20 or ord(character) == 0x7f for character in value) or (
                allowed is not None and value.lower() not in allowed):
            raise WebConfigError(f"{where}.headers.{name}: {value!r} is not allowed")
        headers[name] = value
    return headers


def basic_auth(users):
    for user, hashed in users.items():
        if not isinstance(user, str) or ":" in user or not user:
            raise WebConfigError(f"basic_auth_users: {user!r} is not a user name (a non-empty "
                                 f"text without a colon)")
    try:
        return BasicAuthenticator(users) if users else None
    except (ValueError, RuntimeError) as error:
        raise WebConfigError(f"basic_auth_users: {error}") from None


def parse_web_config(text, directory):
    """The WebConfig of the file's text; paths in it are relative to directory."""
    try:
        document = load_document(text)
    except DocumentError as error:
        raise WebConfigError(str(error)) from None
    document = _mapping(document, "")
    _check_keys(document, TOP_LEVEL_KEYS, "")
    return WebConfig(
        tls_context(_mapping(document.get("tls_server_config"), "tls_server_config"),
                    directory),
        basic_auth(_mapping(document.get("basic_auth_users"), "basic_auth_users")),
        response_headers(_mapping(document.get("http_server_config"), "http_server_config")))


def _named_files(text, directory):
    """The files that the configuration names, to watch for changes; empty
    when it cannot be read as a document."""
    try:
        tls = _mapping(_mapping(load_document(text), "").get("tls_server_config"), "")
    except (DocumentError, WebConfigError):
        return []
    return [directory / tls[key] for key in ("cert_file", "key_file", "client_ca_file")
            if isinstance(tls.get(key), str) and tls[key]]


def _signature(path):
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_dev, status.st_ino, status.st_size, status.st_mtime_ns


class WebConfigSource:
    """The current configuration of a file, read again when the file or one
    of the files it names changes. A change that makes it unusable is
    refused (current raises) until it is fixed: the server then answers
    nothing rather than answer unprotected."""

    def __init__(self, path, stream=None):
        self.path = Path(path).absolute()
        self._stream = stream
        self._lock = threading.Lock()
        self._signatures = {}
        self._config = None
        self._error = None
        self.uses_tls = None
        self._reload()
        if self._error is not None:
            raise self._error
        self.uses_tls = self._config.tls_context is not None

    def current(self):
        """The WebConfig; raises WebConfigError while the file is unusable."""
        with self._lock:
            if any(_signature(path) != signature for path, signature in
                   self._signatures.items()):
                self._reload()
            if self._error is not None:
                raise self._error
            return self._config

    def _reload(self):
        # Each file's signature is taken before it is read, so that a change
        # made while it is read is seen on the next request.
        self._signatures = {self.path: _signature(self.path)}
        try:
            try:
                text = self.path.read_text(encoding="utf-8")
            except OSError as error:
                raise WebConfigError(f"cannot read it: {error.strerror}") from None
            except UnicodeDecodeError as error:
                raise WebConfigError(f"cannot read it: not UTF-8 ({error})") from None
            named = _named_files(text, self.path.parent)
            self._signatures.update((path, _signature(path)) for path in named)
            config = parse_web_config(text, self.path.parent)
            if self.uses_tls is not None and (config.tls_context is not None) != self.uses_tls:
                raise WebConfigError("TLS cannot be turned on or off while the exporter runs: "
                                     "restart it")
        except WebConfigError as error:
            failure = WebConfigError(f"{self.path}: {error}")
            if self.uses_tls is not None and str(failure) != str(self._error):
                self._write(f"{failure}; answering nothing until it is fixed")
            self._error = failure
            return
        self._config, self._error = config, None
        if self.uses_tls is not None:
            self._write(f"read the web configuration again from {self.path}")

    def _write(self, line):
        print(f"hostlens-exporter: {line}", file=self._stream or sys.stderr, flush=True)
