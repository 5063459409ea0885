"""Processor time of one process, which the module does not give as a
running total: read from /proc/PID/stat on Linux."""

import os

_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK") if hasattr(os, "sysconf") else 100


def cpu_seconds(pid):
    """User plus system time of the process since it started, in seconds, or
    None when it cannot be read (the process has exited, or no /proc)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            text = stat.read()
    except OSError:
        return None
    # The command name in parentheses may hold spaces and parentheses; the
    # fields after it start with the state (field 3), so utime and stime
    # (fields 14 and 15) are at 11 and 12.
    fields = text[text.rfind(b")") + 2:].split()
    try:
        return (int(fields[11]) + int(fields[12])) / _TICKS_PER_SECOND
    except (IndexError, ValueError):
        return None


def readable():
    """Whether this host keeps process times where cpu_seconds reads them:
    Windows has no /proc."""
    return cpu_seconds(os.getpid()) is not None
