"""Figures the module does not give, read from the host where it has them:
the load average and swap. Each is None where the host has no such figure
(no load average on Windows, no /proc/meminfo off Linux)."""

import os
from dataclasses import dataclass

MEMINFO = "/proc/meminfo"


@dataclass(frozen=True)
class Swap:
    total: int  # bytes
    free: int

    @property
    def used(self):
        return self.total - self.free


def load_average():
    """(1, 5, 15 minutes) or None."""
    try:
        return os.getloadavg()
    except (AttributeError, OSError):
        return None


def swap(path=MEMINFO):
    """The swap space from /proc/meminfo, or None."""
    fields = {}
    try:
        with open(path, encoding="ascii", errors="replace") as meminfo:
            for line in meminfo:
                name, _, value = line.partition(":")
                fields[name] = value.split()
    except OSError:
        return None
    try:
        # The kernel writes "SwapTotal:  2097148 kB".
        total, free = (int(fields[name][0]) * 1024 for name in ("SwapTotal", "SwapFree"))
    except (KeyError, IndexError, ValueError):
        return None
    return Swap(total=total, free=min(free, total))
