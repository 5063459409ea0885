"""One scrape: runs every collector against a fresh reading of the host,
reports how each fared, and renders the exposition."""

import dataclasses
import functools
import sys
import threading
import time
from collections.abc import Callable, Iterable

import hostlens

from .exposition import MetricFamily, render


class ScrapeContext:
    """What several collectors of one scrape share, read from the host once,
    when first asked for."""

    def __init__(self, process_selector):
        self._process_selector = process_selector

    @functools.cached_property
    def process_reading(self):
        """The process_selection.Reading of this scrape."""
        return self._process_selector.read()

    @functools.cached_property
    def chosen_processes(self):
        """(sample, name) of each chosen process, in pid order. Only these
        get a full record, for their name; one that has exited since the
        reading is left out."""
        named = []
        for sample in self.process_reading.chosen:
            process = hostlens.get_process_by_pid(sample.pid)
            if process is not None:
                named.append((sample, process.name))
        return named


@dataclasses.dataclass(frozen=True)
class Collector:
    """A named source of metric families. collect raises when it cannot read
    its figures; the scrape then reports it as failed and goes on."""

    name: str
    collect: Callable[[ScrapeContext], Iterable[MetricFamily]]


class FailureLog:
    """Writes a line to standard error when a collector starts failing, fails
    differently, or recovers, rather than on every scrape."""

    def __init__(self, stream=None):
        self._stream = stream
        self._failures = {}
        self._lock = threading.Lock()

    def record(self, collector, error):
        message = None if error is None else f"{type(error).__name__}: {error}"
        with self._lock:
            if self._failures.get(collector) == message:
                return
            self._failures[collector] = message
        if message is not None:
            self._write(f"collector {collector} failed: {message}")
        else:
            self._write(f"collector {collector} works again")

    def _write(self, line):
        print(f"hostlens-exporter: {line}", file=self._stream or sys.stderr, flush=True)


class Scraper:
    """Runs the collectors on every scrape; fixed_families (the build
    information) are served as they are, first."""

    def __init__(self, collectors, process_selector, failure_log=None, fixed_families=()):
        self._collectors = list(collectors)
        self._fixed_families = list(fixed_families)
        self._process_selector = process_selector
        self._failure_log = failure_log or FailureLog()

    def scrape(self):
        """The exposition of one scrape, as bytes."""
        started = time.perf_counter()
        context = ScrapeContext(self._process_selector)
        families = list(self._fixed_families)
        success = MetricFamily("hostlens_collector_success", "gauge",
                               "1 when the collector read its figures on this scrape, else 0.")
        duration = MetricFamily("hostlens_collector_duration_seconds", "gauge",
                                "How long the collector took on this scrape.")
        for collector in self._collectors:
            collector_started = time.perf_counter()
            try:
                families += list(collector.collect(context))
                error = None
            except (KeyboardInterrupt, SystemExit):
                raise
            except BaseException as failure:  # the module's InternalFault is a BaseException
                error = failure
            self._failure_log.record(collector.name, error)
            success.add(int(error is None), collector=collector.name)
            duration.add(time.perf_counter() - collector_started, collector=collector.name)
        scrape_duration = MetricFamily("hostlens_scrape_duration_seconds", "gauge",
                                       "How long this scrape took, every collector included.")
        scrape_duration.add(time.perf_counter() - started)
        return render([*families, success, duration, scrape_duration])
