"""--watch PID: one process as it runs. Each second its processor share and
working set; as they happen, its new descendants and socket records (from
the module's trackers, which call back on threads of their own) and the
ends of it and of its descendants (from a reading of every process each
second, where a process that is gone, or whose pid now names a process
with another start time, has ended)."""

import math
import queue
import time

import hostlens

from .text import REPORT_WIDTH, clip, human_bytes, plural, printable

TICK = 1.0  # seconds


class WatchedTree:
    """The watched process and the descendants reported so far, told apart
    from later processes with the same pid by their start times."""

    def __init__(self, pid, name, samples):
        self.root = pid
        self._names = {pid: name}
        self._start_times = {pid: _start_time_in(samples, pid)}

    def add(self, pid, name):
        # Its start time comes with the next reading of every process.
        self._names.setdefault(pid, name)
        self._start_times.setdefault(pid, None)

    def update(self, samples):
        """[(pid, name)] of those that ended since the last reading, the
        watched process last."""
        current = {sample[0]: sample[4] for sample in samples}
        ended = []
        watched_last = sorted(self._start_times.items(), key=lambda entry: entry[0] == self.root)
        for pid, start_time in watched_last:
            now = current.get(pid)
            if now is None or (start_time is not None and now != start_time):
                ended.append((pid, self._names.pop(pid)))
                del self._start_times[pid]
            elif start_time is None:
                self._start_times[pid] = now
        return ended

    def root_running(self):
        return self.root in self._start_times

    def descendants_running(self):
        return len(self._start_times) - self.root_running()

    def finished(self):
        return not self._start_times


def _start_time_in(samples, pid):
    return next((sample[4] for sample in samples if sample[0] == pid), None)


def _sample_of(samples, pid):
    return next((sample for sample in samples if sample[0] == pid), None)


def _child_text(event):
    command = " ".join(event["cmdline"])
    return f"{event['pid']} (parent {event['ppid']}) {event['name'] or '?'} {command}"


def _socket_text(event):
    remote = f" -> {event['remote_addr']}" if event["remote_addr"] else ""
    return f"{event['protocol']} {event['local_addr']}{remote} {event['state']}"


class _Watch:
    def __init__(self, pid, name, clock):
        self._clock = clock
        self._started = clock()
        self._events = queue.SimpleQueue()
        samples, self._sampled_at = self._read()
        self._tree = WatchedTree(pid, name, samples)
        sample = _sample_of(samples, pid)
        self._processor_time = sample[3] if sample else 0

    def _read(self):
        before = self._clock()
        samples = hostlens._get_process_samples()
        return samples, (before + self._clock()) / 2

    def show(self, kind, text):
        stamp = self._clock() - self._started
        print(clip(f"{stamp:7.2f}s  {kind:<8}{printable(text)}", REPORT_WIDTH), flush=True)

    def run(self, seconds):
        # The callbacks only queue what they are given: all printing
        # happens here, on the main thread, one line at a time.
        trackers = [
            hostlens.start_tracking_children(
                self._tree.root, lambda event: self._events.put(("new", event))),
            hostlens.start_tracking_sockets(
                self._tree.root, lambda event: self._events.put(("socket", event))),
        ]
        try:
            self._loop(self._started + seconds)
        except KeyboardInterrupt:
            self.show("stopped", "by Ctrl-C")
        finally:
            for tracker in trackers:
                tracker.stop()

    def _loop(self, end):
        next_tick = self._started + TICK
        while not self._tree.finished():
            now = self._clock()
            if now >= end:
                return
            try:
                kind, event = self._events.get(timeout=min(next_tick, end) - now)
            except queue.Empty:
                pass
            else:
                self._show_event(kind, event)
                continue
            if self._clock() >= next_tick:
                self._tick()
                next_tick += TICK * max(1, math.ceil((self._clock() - next_tick) / TICK))

    def _show_event(self, kind, event):
        if kind == "new":
            self._tree.add(event["pid"], event["name"])
            self.show("new", _child_text(event))
        else:
            self.show("socket", _socket_text(event))

    def _tick(self):
        samples, sampled_at = self._read()
        root = self._tree.root
        sample = _sample_of(samples, root) if self._tree.root_running() else None
        for pid, name in self._tree.update(samples):
            which = " (the watched process)" if pid == root else ""
            self.show("ended", f"{pid} {name or '?'}{which}")
        if sample is not None and self._tree.root_running():
            share = (sample[3] - self._processor_time) / ((sampled_at - self._sampled_at) * 1e9)
            running = plural(self._tree.descendants_running(), "descendant")
            self.show("use", f"processor {share * 100:5.1f} %, working set "
                             f"{human_bytes(sample[2])}, {running} running")
            self._processor_time = sample[3]
        self._sampled_at = sampled_at


def watch(pid, name, seconds=None, clock=time.monotonic):
    """Watches pid until seconds have passed (None: no limit), Ctrl-C, or
    it and every descendant seen have ended."""
    limit = f"for {seconds:g} s" if seconds is not None else "until Ctrl-C"
    print(clip(f"Watching pid {pid} ({printable(name or '?')}) and its descendants {limit}",
               REPORT_WIDTH))
    print("(the descendants and sockets already there come first)", flush=True)
    watched = _Watch(pid, name, clock)
    watched.run(math.inf if seconds is None else seconds)
    watched.show("end", "of the watch")
