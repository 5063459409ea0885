"""The host report: each figure read once, each section printed as soon as
its figures are in.

The TCP traffic window opens first and closes last, so that it spans the
whole report; the report waits at its end only for what is left of the
window it was asked for."""

import socket
import time
from dataclasses import dataclass
from datetime import datetime

import hostlens

from . import sections
from .host_figures import load_average, swap
from .process_names import ProcessNames
from .process_use import busiest, largest, process_use
from .text import REPORT_WIDTH, clip, seconds_text
from .traffic import TrafficWindow, trace_refused

COUNTDOWN_STEP = 0.25  # seconds between updates of the countdown on a terminal


@dataclass(frozen=True)
class ReportOptions:
    top: int
    sample_ms: int
    traffic_seconds: float


def emit(lines):
    for line in lines:
        print(clip(line, REPORT_WIDTH))


def _timed_samples(clock):
    # A reading of every process takes a while on a busy host: its time is
    # the middle of the reading.
    before = clock()
    samples = hostlens._get_process_samples()
    return samples, (before + clock()) / 2


def _wait_for_window(window, seconds, progress, clock):
    left = seconds - window.elapsed()
    if left <= 0:
        return
    deadline = clock() + left
    with progress.waiting(f"counting TCP traffic for {seconds_text(left)} more", left) as wait:
        while (left := deadline - clock()) > 0:
            wait.update(f"counting TCP traffic: {left:.0f} s left")
            time.sleep(min(left, COUNTDOWN_STEP))


def host_report(options, progress, clock=time.monotonic):
    names = ProcessNames()
    window = None if trace_refused() else TrafficWindow(clock)
    emit([f"hostlens host report: {socket.gethostname()}, "
          f"{datetime.now().astimezone():%Y-%m-%d %H:%M:%S %Z}"])

    interval = options.sample_ms / 1000
    with progress.waiting("reading every process", 0):
        first, first_at = _timed_samples(clock)
    with progress.waiting(f"sampling processor use for {seconds_text(interval)}", interval):
        loads = hostlens.py_get_cpu_usage(options.sample_ms)
        second, second_at = _timed_samples(clock)
    emit(sections.processor_lines(hostlens.py_get_cpu_info(), loads, interval, load_average()))
    emit(sections.memory_lines(hostlens.py_get_memory_info(), swap()))
    emit(sections.volume_lines(hostlens.py_get_disks()))

    elapsed = second_at - first_at
    uses = process_use(first, second, elapsed)
    shown = busiest(uses, options.top), largest(uses, options.top)
    with progress.waiting("looking up process names", 0):
        names.look_up(use.pid for table in shown for use in table)
        lines = sections.process_lines(len(second), *shown, elapsed, names)
    emit(lines)

    with progress.waiting("reading the socket tables", 0):
        counts = hostlens._get_socket_counts()
        listening = hostlens.get_connection_by_state("LISTEN")
    emit(sections.socket_lines(counts))
    with progress.waiting("looking up process names", 0):
        names.look_up(connection.pid for connection in listening if connection.pid)
        lines = sections.listening_lines(listening, names)
    emit(lines)

    if window is None:
        emit(sections.traffic_refused_lines())
        return
    _wait_for_window(window, options.traffic_seconds, progress, clock)
    elapsed, moved = window.close()
    with progress.waiting("looking up process names", 0):
        names.look_up(entry.pid for entry in moved[:options.top])
        lines = sections.traffic_lines(elapsed, moved, options.top, names,
                                       hostlens._get_network_trace_events_lost())
    emit(lines)
