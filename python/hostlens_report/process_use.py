"""What each process used between two readings of _get_process_samples()."""

from dataclasses import dataclass


@dataclass(frozen=True)
class ProcessUse:
    pid: int
    processor_share: float  # percent of one processor over the interval
    memory_usage: int  # working set at the second reading, bytes
    processor_time: int  # since the process started, nanoseconds


def process_use(first, second, elapsed_seconds):
    """One ProcessUse for every process of the second reading.

    A process is the same in both readings when its pid and its start time
    are; one that is not in the first reading (it started in between, or
    took the pid of one that ended) used all of its processor time within
    the interval. Processes that ended in between are not listed."""
    before = {pid: (start_time, processor_time)
              for pid, _, _, processor_time, start_time in first}
    uses = []
    for pid, _, memory_usage, processor_time, start_time in second:
        earlier = before.get(pid)
        used = processor_time
        if earlier is not None and earlier[0] == start_time:
            used = max(processor_time - earlier[1], 0)
        share = used / (elapsed_seconds * 1e9) * 100 if elapsed_seconds > 0 else 0.0
        uses.append(ProcessUse(pid, share, memory_usage, processor_time))
    return uses


def busiest(uses, count):
    """The count processes that used the most processor time, busiest first."""
    return sorted(uses, key=lambda use: (-use.processor_share, use.pid))[:count]


def largest(uses, count):
    """The count processes with the largest working set, largest first."""
    return sorted(uses, key=lambda use: (-use.memory_usage, use.pid))[:count]
