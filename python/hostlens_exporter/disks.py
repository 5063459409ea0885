"""Disk I/O counters, read in a child process.

hostlens.py_get_disk_io_stats() takes a second and holds the interpreter lock
throughout, so calling it from the server would stall every scrape in
flight. A child process (`python -m hostlens_exporter.disks`) calls it every
few seconds and writes each result as a line of JSON; the exporter keeps the
latest, which is never more than about SAMPLE_PERIOD seconds old. The
counters are totals since boot, so an older reading only shifts a rate by
as much; sampling every second instead would cost the child about a
millisecond of processor time each second, about what a whole scrape of
node_exporter costs at a 15 s interval."""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import hostlens

from .exposition import MetricFamily
from .scrape import Collector

FIELDS = ("device", "reads", "writes", "bytes_read", "bytes_written")
# Loop devices, RAM disks and compressed RAM (swap) disks: not disks a user
# watches, and numerous (eight loop devices on many hosts, idle at 0).
VIRTUAL_DISK = re.compile(r"(loop|ram|zram)[0-9]+")
SAMPLE_PERIOD = 5.0  # seconds from the start of one reading to the start of the next
FIRST_SAMPLE_WAIT = 5.0  # the child's start and its first second
STALE_AFTER = 3 * SAMPLE_PERIOD


class DiskSampler:
    """Owns the child process and the latest sample it sent."""

    def __init__(self):
        self._child = subprocess.Popen([sys.executable, "-m", __name__], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE)
        self._changed = threading.Condition()
        self._latest = None
        self._received_at = 0.0
        self._ended = False
        self._reader = threading.Thread(target=self._read, name="disk sampler", daemon=True)
        self._reader.start()

    def _read(self):
        for line in self._child.stdout:
            disks = [dict(zip(FIELDS, row)) for row in json.loads(line)]
            with self._changed:
                self._latest, self._received_at = disks, time.monotonic()
                self._changed.notify_all()
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    def latest(self):
        """The latest per-disk counters, as dicts with the keys of FIELDS;
        raises RuntimeError when there is no recent sample."""
        with self._changed:
            self._changed.wait_for(lambda: self._latest is not None or self._ended,
                                   timeout=FIRST_SAMPLE_WAIT)
            if self._ended:
                raise RuntimeError("the disk sampler process has exited")
            if self._latest is None:
                raise RuntimeError("the disk sampler has not sent a sample yet")
            age = time.monotonic() - self._received_at
            if age > STALE_AFTER:
                raise RuntimeError(f"the latest disk sample is {age:.1f} s old")
            return self._latest

    def close(self):
        self._child.terminate()
        self._child.wait()
        self._reader.join()
        self._child.stdout.close()


def is_virtual_disk(device):
    return VIRTUAL_DISK.fullmatch(device) is not None


def disk_collector(sampler):
    def collect_disks(context):
        families = {
            "reads": MetricFamily("hostlens_disk_reads_completed_total", "counter",
                                  "Read operations completed since boot."),
            "writes": MetricFamily("hostlens_disk_writes_completed_total", "counter",
                                   "Write operations completed since boot."),
            "bytes_read": MetricFamily("hostlens_disk_read_bytes_total", "counter",
                                       "Bytes read since boot."),
            "bytes_written": MetricFamily("hostlens_disk_written_bytes_total", "counter",
                                          "Bytes written since boot."),
        }
        for disk in sampler.latest():
            if is_virtual_disk(disk["device"]):
                continue
            for field, family in families.items():
                family.add(disk[field], device=disk["device"])
        return list(families.values())

    return Collector("disk", collect_disks)


def _sample_forever():
    # Ctrl-C reaches the whole process group; the exporter ends this process
    # itself when it stops.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        while True:
            started = time.monotonic()
            disks = [[getattr(disk, field) for field in FIELDS]
                     for disk in hostlens.py_get_disk_io_stats()]
            sys.stdout.write(json.dumps(disks) + "\n")
            sys.stdout.flush()
            time.sleep(max(0.0, started + SAMPLE_PERIOD - time.monotonic()))
    except BrokenPipeError:
        # The exporter is gone. Point stdout elsewhere so that the flush at
        # exit does not complain again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())


if __name__ == "__main__":
    _sample_forever()
