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


@dataclasses.dataclass(frozen=True)
class TopCounts:
    """How many processes each measure chooses."""

    memory: int
    cpu: int
    network: int


@dataclasses.dataclass(frozen=True)
class ProcessSample:
    """One row of hostlens._get_process_samples()."""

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

    samples: list[ProcessSample]
    traffic: dict[int, tuple[int, int]]  # pid: (bytes sent, bytes received)
    chosen: list[ProcessSample]  # in pid order


def _largest(count, samples, measure):
    """The count samples with the largest positive measure; among equals,
    the lower pid."""
    measured = ((measure(sample), sample) for sample in samples)
    active = ((value, sample) for value, sample in measured if value > 0)
    return [sample for _, sample in
            heapq.nsmallest(count, active, key=lambda item: (-item[0], item[1].pid))]


def _growth(now, before):
    # A total below the earlier one belongs to another process under the
    # same pid: all of it is new.
    return now - before if now >= before else now


def choose(samples, traffic, tops, cpu_before, traffic_before):
    """The union of the largest working sets, the largest growths of
    processor time since cpu_before ({identity: processor time}) and the
    largest growths of TCP bytes since traffic_before ({pid: (sent,
    received)}), in pid order. A process absent from the earlier reading
    started since, so all of its time and bytes are growth."""
    def cpu_growth(sample):
        return _growth(sample.processor_time, cpu_before.get(sample.identity, 0))

    def traffic_growth(sample):
        return _growth(sum(traffic.get(sample.pid, (0, 0))),
                       sum(traffic_before.get(sample.pid, (0, 0))))

    chosen = {sample.pid: sample
              for sample in (_largest(tops.memory, samples, lambda s: s.memory_usage)
                             + _largest(tops.cpu, samples, cpu_growth)
                             + _largest(tops.network, samples, traffic_growth))}
    return [chosen[pid] for pid in sorted(chosen)]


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
            samples = [ProcessSample(*row) for row in self._read_samples()]
            traffic = self._read_traffic()
            chosen = choose(samples, traffic, self._tops, self._cpu_before, self._traffic_before)
            self._cpu_before = {sample.identity: sample.processor_time for sample in samples}
            self._traffic_before = traffic
        return Reading(samples, traffic, chosen)
