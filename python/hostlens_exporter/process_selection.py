"""Which processes get series of their own on a scrape.

A process is chosen for what it holds or for what it does: the largest
working sets, the most processor time since the previous scrape and the most
TCP bytes since the previous scrape, each list of a length of its own.
Activity is growth between two readings, never a total since the process
started, so that a small process busy right now is chosen, and one that was
busy for hours and idles now is not. A process is chosen for an activity
only when it had some: an idle host gets few per-process series."""

import dataclasses
import heapq
import threading
from typing import NamedTuple


@dataclasses.dataclass(frozen=True)
class TopCounts:
    """How many processes each measure chooses."""

    memory: int
    cpu: int
    network: int


class ProcessSample(NamedTuple):
    """One row of hostlens._get_process_samples(), named (those of the
    chosen processes: the others stay plain tuples)."""

    pid: int
    ppid: int
    memory_usage: int  # bytes
    processor_time: int  # nanoseconds of user and system time since the process started
    start_time: int  # opaque; tells two processes with the same pid apart

    @property
    def identity(self):
        return self.pid, self.start_time


@dataclasses.dataclass(frozen=True)
class Reading:
    """What one scrape read of the processes, and whom it chose."""

    samples: list[tuple]  # the rows, as _get_process_samples() gives them
    traffic: dict[int, tuple[int, int]]  # pid: (bytes sent, bytes received)
    chosen: list[ProcessSample]  # in pid order


# Positions in a row of _get_process_samples().
PID, MEMORY, PROCESSOR_TIME, START_TIME = 0, 2, 3, 4


def _largest(count, measured):
    """The count rows of [(measure, row)] with the largest positive measure;
    among equals, the lower pid."""
    active = [item for item in measured if item[0] > 0]
    return [row for _, row in
            heapq.nsmallest(count, active, key=lambda item: (-item[0], item[1][PID]))]


def choose(samples, traffic, tops, cpu_before, traffic_before):
    """The union of the largest working sets, the largest growths of
    processor time since cpu_before ({identity: processor time}) and the
    largest growths of TCP bytes since traffic_before ({pid: (sent,
    received)}), as ProcessSamples in pid order. A process absent from the
    earlier reading started since, so all of its time and bytes are growth;
    so are all the bytes of a pid whose total went down (another process
    under that pid). The rows are plain tuples: only the chosen few are
    named."""
    def traffic_growth(pid):
        now, before = sum(traffic[pid]), sum(traffic_before.get(pid, (0, 0)))
        return now - before if now >= before else now

    by_memory = _largest(tops.memory, [(row[MEMORY], row) for row in samples])
    by_cpu = _largest(tops.cpu, [
        (row[PROCESSOR_TIME] - cpu_before.get((row[PID], row[START_TIME]), 0), row)
        for row in samples])
    by_network = _largest(tops.network, [(traffic_growth(row[PID]), row) for row in samples
                                         if row[PID] in traffic])
    chosen = {row[PID]: row for row in by_memory + by_cpu + by_network}
    return [ProcessSample._make(chosen[pid]) for pid in sorted(chosen)]


class ProcessSelector:
    """Reads the processes and the traffic totals and chooses, keeping each
    reading until the next, against which growth is measured. Readings are
    taken one at a time, so that concurrent scrapes each measure against the
    reading just before their own."""

    def __init__(self, tops, read_samples, read_traffic):
        self._tops = tops
        self._read_samples = read_samples
        self._read_traffic = read_traffic
        self._lock = threading.Lock()
        self._cpu_before = {}
        self._traffic_before = {}
        # The first scrape measures activity since the exporter started.
        try:
            self.read()
        except Exception:
            pass  # that scrape then measures since each process started; it reports the failure

    def read(self):
        with self._lock:
            samples = self._read_samples()
            traffic = self._read_traffic()
            chosen = choose(samples, traffic, self._tops, self._cpu_before, self._traffic_before)
            self._cpu_before = {(row[PID], row[START_TIME]): row[PROCESSOR_TIME]
                                for row in samples}
            self._traffic_before = traffic
        return Reading(samples, traffic, chosen)
