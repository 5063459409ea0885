"""The device of each mount point, from /proc/self/mountinfo on Linux: the
module names a volume by its mount point only."""

import re

MOUNTINFO = "/proc/self/mountinfo"
# mountinfo writes blank, tab, newline and backslash as \ooo octal escapes.
_OCTAL_ESCAPE = re.compile(rb"\\([0-7]{3})")


def _unescape(field):
    raw = _OCTAL_ESCAPE.sub(lambda match: bytes([int(match.group(1), 8) & 0xff]), field)
    return raw.decode("utf-8", errors="replace")


def mount_sources(mountinfo):
    """{mount point: mount source} of the bytes of a mountinfo file. A mount
    point mounted over again is listed twice; the later mount, the one in
    use, wins."""
    sources = {}
    for line in mountinfo.split(b"\n"):
        # id, parent id, major:minor, root, mount point, options, optional
        # fields up to "-", then the file system type and the source.
        fields = line.split()
        if b"-" not in fields[6:]:
            continue
        separator = fields.index(b"-", 6)
        if separator + 2 < len(fields):
            sources[_unescape(fields[4])] = _unescape(fields[separator + 2])
    return sources


def read_mount_sources():
    """mount_sources of this process's mount table; {} where there is none."""
    try:
        with open(MOUNTINFO, "rb") as mountinfo:
            return mount_sources(mountinfo.read())
    except OSError:
        return {}
