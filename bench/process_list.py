"""The process queries on a busy host, beside what users would run instead.

The busy host holds 1,000 extra processes (800 of them the children of one
parent) and 1,000 loopback TCP sockets of both families, all in processes
other than this one (bench/busy_host.py). Each round then times, one after
the other:

- get_processes(), and psutil's process_iter(['pid', 'ppid', 'name', 'exe',
  'memory_info', 'cmdline']) in the system's python3 (timed there, in a
  worker started once, so its start costs nothing);
- get_process_by_pid(pid) for each of a set of the host's pids, and
  psutil.Process(pid).as_dict() of ppid, name, exe, memory_info and cmdline
  for the same pids, per lookup;
- the child tracker's first poll over the 800 children: from
  start_tracking_children() to the callback's 800th call;
- `ps -e -o pid,ppid,rss,args`, and one pass of a C++ loop that makes only
  the four system calls a listed process costs (open /proc/PID/stat,
  readlink exe, read stat, close; bench/process_read_loop.cpp, timed in its
  own process).

Prints, for each comparison, the ratio of the two times of each round, as
the smallest, the median and the largest over the rounds, beside its
target. Run with the module on PYTHONPATH: `tools/bench processes`.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import threading
import time

import hostlens
from busy_host import busy_host
from system_python import SYSTEM_PYTHON, SystemPythonWorker

PSUTIL_FIELDS = ["pid", "ppid", "name", "exe", "memory_info", "cmdline"]

# Answers each line read with the seconds one query took: "iter" lists
# every process, "pids P Q ..." looks each pid up and answers per lookup.
PSUTIL_WORKER = r"""
import sys, time
import psutil
FIELDS = sys.argv[1].split(",")
LOOKUP = [field for field in FIELDS if field != "pid"]
print("ready", flush=True)
for line in sys.stdin:
    command, *pids = line.split()
    start = time.perf_counter()
    if command == "iter":
        rows = [process.info for process in psutil.process_iter(FIELDS)]
        elapsed = time.perf_counter() - start
    else:
        for pid in map(int, pids):
            try:
                psutil.Process(pid).as_dict(LOOKUP)
            except psutil.NoSuchProcess:
                pass
        elapsed = (time.perf_counter() - start) / len(pids)
    print(elapsed, flush=True)
"""


class Psutil:
    """psutil's queries, timed in the system's python3."""

    def __init__(self, worker):
        self.worker = worker

    def process_iter(self):
        return float(self.worker.ask("iter"))

    def lookups(self, pids):
        """Seconds per lookup over the pids."""
        return float(self.worker.ask("pids " + " ".join(map(str, pids))))


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def lookups(pids):
    """Seconds per get_process_by_pid() call over the pids."""
    elapsed = timed(lambda: [hostlens.get_process_by_pid(pid) for pid in pids])
    return elapsed / len(pids)


def first_poll(root, expected):
    """Seconds from the start of a child tracker to its expected-th call."""
    calls, done = [0], threading.Event()

    def count(_event):
        calls[0] += 1
        if calls[0] == expected:
            done.set()

    start = time.perf_counter()
    tracker = hostlens.start_tracking_children(root, count)
    finished = done.wait(60)
    elapsed = time.perf_counter() - start
    tracker.stop()
    if not finished:
        sys.exit(f"the tracker reported {calls[0]} of {expected} children")
    return elapsed


def run_ps():
    subprocess.run(["ps", "-e", "-o", "pid,ppid,rss,args"], stdout=subprocess.DEVNULL, check=True)


def run_loop(binary):
    """Seconds of one pass of the C++ loop, per process it listed."""
    output = subprocess.run([binary, "1"], capture_output=True, text=True, check=True).stdout
    return float(output.split()[0]) * 1e-6


def children_of(parent):
    children = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", encoding="utf-8", errors="replace") as stat:
                if int(stat.read().rsplit(")", 1)[1].split()[1]) == parent:
                    children.append(int(name))
        except (OSError, IndexError, ValueError):
            pass
    return children


def spread(ratios):
    return min(ratios), statistics.median(ratios), max(ratios)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--processes", type=int, default=1000)
    parser.add_argument("--sockets", type=int, default=1000)
    parser.add_argument("--family", type=int, default=800, help="children of one parent")
    parser.add_argument("--lookups", type=int, default=200, help="pids looked up per round")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--loop", default=str(pathlib.Path(__file__).resolve().parent.parent /
                                               "build" / "bench" / "hostlens_process_read_loop"),
                        help="the built C++ loop")
    args = parser.parse_args()

    worker = SystemPythonWorker.start(PSUTIL_WORKER, ",".join(PSUTIL_FIELDS))
    psutil = Psutil(worker) if worker is not None else None
    if psutil is None:
        print(f"psutil is not importable by {SYSTEM_PYTHON}: its comparisons are skipped")
    times = {name: [] for name in ("list", "psutil iter", "lookup", "psutil lookup", "tracker",
                                   "ps", "loop")}
    try:
        with busy_host(processes=args.processes, tcp_sockets=args.sockets,
                       family=args.family) as host:
            family = children_of(host.family_parent)
            if len(family) != args.family:
                sys.exit(f"the family parent has {len(family)} children, not {args.family}")
            pids = (family * (args.lookups // len(family) + 1))[:args.lookups]
            actions = {
                "list": lambda: timed(hostlens.get_processes),
                "lookup": lambda: lookups(pids),
                "tracker": lambda: first_poll(host.family_parent, len(family)),
                "ps": lambda: timed(run_ps),
                "loop": lambda: run_loop(args.loop),
            }
            if psutil is not None:
                actions["psutil iter"] = psutil.process_iter
                actions["psutil lookup"] = lambda: psutil.lookups(pids)
            for action in actions.values():  # warm the caches alike
                action()
            listed = len(hostlens.get_processes())
            for _ in range(args.rounds):
                for name, action in actions.items():
                    times[name].append(action())
    finally:
        if worker is not None:
            worker.close()

    print(f"busy host: {host.processes} extra processes ({args.family} children of one parent), "
          f"{host.sockets} TCP sockets; get_processes() lists {listed}; {args.rounds} rounds")
    for name, values in times.items():
        if values:
            print(f"  {name:<14} median {statistics.median(values) * 1e3:9.3f} ms")
    per_process = [t / listed for t in times["list"]]
    comparisons = [
        ("get_processes() / psutil process_iter(...)", "list", "psutil iter", 0.16),
        ("get_process_by_pid() / psutil Process(pid).as_dict(...)", "lookup", "psutil lookup",
         3.0),
        ("get_process_by_pid() / get_processes()", "lookup", "list", 0.05),
        (f"child tracker's first poll ({args.family} children) / get_processes()", "tracker",
         "list", 3.0),
        ("get_processes() / ps -e -o pid,ppid,rss,args", "list", "ps", None),
    ]
    print("ratios per round: smallest, median, largest")
    for label, ours, theirs, target in comparisons:
        if not times[theirs]:
            continue
        low, median, high = spread([a / b for a, b in zip(times[ours], times[theirs])])
        verdict = "" if target is None else \
            f"  (target <= {target}: {'met' if median <= target else 'MISSED'})"
        print(f"  {label:<70} {low:6.3f} {median:6.3f} {high:6.3f}{verdict}")
    low, median, high = spread([a / b for a, b in zip(per_process, times["loop"])])
    print(f"  {'get_processes() per process / C++ loop of the four calls':<70} "
          f"{low:6.3f} {median:6.3f} {high:6.3f}")


if __name__ == "__main__":
    main()
