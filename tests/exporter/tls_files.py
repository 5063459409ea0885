"""Certificates and password hashes for the tests of TLS and basic
authentication, made by tools independent of the exporter: openssl and
htpasswd (tools/setup installs both)."""

import base64
import shutil
import ssl
import subprocess
import tempfile
from pathlib import Path

HAVE_TOOLS = bool(shutil.which("openssl") and shutil.which("htpasswd"))
NEEDS_TOOLS = "openssl and htpasswd (apache2-utils) are not installed (tools/setup does)"


def write_certificate(directory, name="server"):
    """A self-signed certificate for 127.0.0.1 and localhost, and its key:
    (certificate path, key path)."""
    certificate, key = Path(directory) / f"{name}.crt", Path(directory) / f"{name}.key"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", f"/CN=hostlens {name}",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", certificate],
                   check=True, capture_output=True, timeout=60)
    return certificate, key


def folder_with_certificate(add_cleanup):
    """A temporary folder, removed by the cleanup that add_cleanup registers,
    holding server.crt and server.key: (folder, certificate path)."""
    folder = tempfile.TemporaryDirectory(prefix="hostlens-tls-")
    add_cleanup(folder.cleanup)
    certificate, _ = write_certificate(folder.name)
    return Path(folder.name), certificate


def client_context(certificate):
    """A client SSLContext that trusts the certificate alone."""
    return ssl.create_default_context(cafile=certificate)


def bcrypt_hash(password, cost=5):
    """htpasswd's bcrypt hash of the password ($2y$)."""
    line = subprocess.run(["htpasswd", "-nbBC", str(cost), "", password], check=True,
                          capture_output=True, text=True, timeout=60).stdout
    return line.strip().lstrip(":")


def basic_authorization(user, password):
    """The Authorization header of basic authentication; each part as text
    (UTF-8) or bytes."""
    def raw(part):
        return part.encode() if isinstance(part, str) else part

    return "Basic " + base64.b64encode(raw(user) + b":" + raw(password)).decode("ascii")
