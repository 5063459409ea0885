"""TCP bytes by process over a window of the kernel network trace: its
totals read once when the window opens and once when it closes."""

import os
import time
from dataclasses import dataclass

import hostlens


@dataclass(frozen=True)
class ProcessTraffic:
    pid: int
    sent: int
    received: int


def trace_refused():
    """True where the trace cannot start: it needs root on Linux. (Windows
    has no geteuid: there the trace reports missing rights itself, in its
    diagnostic lines, and every total stays 0.)"""
    return hasattr(os, "geteuid") and os.geteuid() != 0


class TrafficWindow:
    """Opens when made: the first read of the totals starts the trace (which
    counts from a moment later, when it runs)."""

    def __init__(self, clock=time.monotonic):
        self._clock = clock
        self._first = hostlens._get_traffic_totals()
        self.opened = clock()

    def elapsed(self):
        return self._clock() - self.opened

    def close(self):
        """(seconds the window was open, [ProcessTraffic] of every process
        that sent or received in it, busiest first)."""
        last = hostlens._get_traffic_totals()
        return self.elapsed(), traffic_between(self._first, last)


def traffic_between(first, last):
    """What each process sent and received between two readings of the
    totals ({pid: (sent, received)}); a pid new in the last reading counts
    from 0. Processes that moved no bytes are left out."""
    moved = []
    for pid, (sent, received) in last.items():
        sent_before, received_before = first.get(pid, (0, 0))
        entry = ProcessTraffic(pid, max(sent - sent_before, 0),
                               max(received - received_before, 0))
        if entry.sent or entry.received:
            moved.append(entry)
    moved.sort(key=lambda entry: (-(entry.sent + entry.received), entry.pid))
    return moved
