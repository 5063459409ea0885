"""Reproducible archives: the wheel (a zip with a RECORD of hashes) and the
source distribution (a gzipped tar). Entries carry a fixed time stamp
(SOURCE_DATE_EPOCH when set) and fixed owners, so the same input gives the
same bytes."""

import base64
import gzip
import hashlib
import io
import os
import tarfile
import time
import zipfile

_ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def _timestamp():
    return max(int(os.environ.get("SOURCE_DATE_EPOCH", _ZIP_EPOCH)), _ZIP_EPOCH)


def record_hash(data: bytes) -> str:
    """The hash form of a RECORD line: sha256=, then urlsafe base64 without padding."""
    digest = hashlib.sha256(data).digest()
    return "sha256=" + base64.urlsafe_b64encode(digest).rstrip(b"=").decode("ascii")


class WheelWriter:
    """Writes entries in the order given, then RECORD as the last entry."""

    def __init__(self, path, dist_info: str):
        self._zip = zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED)
        self._record_name = f"{dist_info}/RECORD"
        self._records = []
        self._date_time = time.gmtime(_timestamp())[:6]

    def add(self, name: str, data: bytes, executable: bool = False):
        info = zipfile.ZipInfo(name, date_time=self._date_time)
        info.external_attr = (0o100755 if executable else 0o100644) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(info, data)
        self._records.append(f"{name},{record_hash(data)},{len(data)}")

    def close(self):
        lines = self._records + [f"{self._record_name},,"]
        info = zipfile.ZipInfo(self._record_name, date_time=self._date_time)
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        self._zip.writestr(info, "".join(line + "\n" for line in lines))
        self._zip.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            self._zip.close()


def write_sdist(path, top: str, files):
    """files: (name inside top, data, executable) in the order to store them."""
    mtime = _timestamp()
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, data, executable in files:
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size = len(data)
            info.mtime = mtime
            info.mode = 0o755 if executable else 0o644
            tar.addfile(info, io.BytesIO(data))
    with open(path, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=mtime,
                                                 filename="") as compressed:
        compressed.write(buffer.getvalue())
