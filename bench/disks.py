"""py_get_disks() on a host with many mounts, beside psutil.

In a mount namespace of its own (`unshare --mount`, so the host's table is
left alone), mounts 2,000 tmpfs file systems (--mounts) under one temporary
directory, then times, alternating in one run, hostlens.py_get_disks() and,
in the system's python3 (where Debian's python3-psutil lives), what a psutil
user runs for the same answer: disk_partitions(all=True) and disk_usage() of
each partition, timed inside that process so that its start costs nothing.
Prints the fastest, median and slowest of each, and the ratios.

    tools/bench disks [--mounts N] [--rounds R]      (needs root)
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

import hostlens

SYSTEM_PYTHON = "/usr/bin/python3"
TARGET_SECONDS = 0.5

# Answers each line read with the seconds one psutil listing took and the
# number of partitions it gave.
PSUTIL_WORKER = r"""
import sys, time
import psutil
print("ready", flush=True)
for _ in sys.stdin:
    start = time.perf_counter()
    partitions = psutil.disk_partitions(all=True)
    for partition in partitions:
        try:
            psutil.disk_usage(partition.mountpoint)
        except OSError:
            pass
    print(time.perf_counter() - start, len(partitions), flush=True)
"""


class Psutil:
    """The psutil listing in the system's python3."""

    def __init__(self):
        self.worker = subprocess.Popen([SYSTEM_PYTHON, "-c", PSUTIL_WORKER], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
        if self.worker.stdout.readline().strip() != "ready":
            self.worker.wait()
            sys.exit(f"psutil does not import in {SYSTEM_PYTHON} (apt-get install python3-psutil)")

    def list_disks(self):
        self.worker.stdin.write("\n")
        self.worker.stdin.flush()
        elapsed, partitions = self.worker.stdout.readline().split()
        return float(elapsed), int(partitions)

    def close(self):
        self.worker.stdin.close()
        self.worker.wait()


def mount_tmpfs(libc, point):
    if libc.mount(b"bench", point.encode(), b"tmpfs", 0, b"size=64k") != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"mount tmpfs on {point}: {os.strerror(error)}")


def mount_tmpfs_under(directory, count):
    """One tmpfs on the directory, holding the points of count more."""
    libc = ctypes.CDLL(None, use_errno=True)
    mount_tmpfs(libc, directory)
    for i in range(count):
        point = os.path.join(directory, f"m{i:05d}")
        os.mkdir(point)
        mount_tmpfs(libc, point)


def timed_py_get_disks():
    start = time.perf_counter()
    disks = hostlens.py_get_disks()
    return time.perf_counter() - start, len(disks)


def spread(times):
    return f"{min(times) * 1e3:8.1f} {statistics.median(times) * 1e3:8.1f} {max(times) * 1e3:8.1f}"


def run(mounts, rounds):
    with tempfile.TemporaryDirectory(prefix="hostlens-bench-") as directory:
        mount_tmpfs_under(directory, mounts)
        with open("/proc/self/mountinfo", "rb") as table:
            table_lines = sum(1 for _ in table)
        psutil = Psutil()
        try:
            timed_py_get_disks()  # warm both alike
            psutil.list_disks()
            ours, theirs, listed, partitions = [], [], 0, 0
            for _ in range(rounds):
                elapsed, listed = timed_py_get_disks()
                ours.append(elapsed)
                elapsed, partitions = psutil.list_disks()
                theirs.append(elapsed)
        finally:
            psutil.close()
            # The namespace's mounts end with it; unmounting them first lets
            # the temporary directory go.
            subprocess.run(["umount", "--recursive", "--lazy", directory], check=False)

    print(f"{table_lines} mounts in the table; py_get_disks() lists {listed}, "
          f"psutil {partitions} partitions; {rounds} rounds, alternating")
    print(f"{'':46} {'fastest':>8} {'median':>8} {'slowest':>8} (ms)")
    print(f"{'hostlens py_get_disks()':46} {spread(ours)}")
    print(f"{'psutil disk_partitions(all=True) + disk_usage':46} {spread(theirs)}")
    ratios = [a / b for a, b in zip(ours, theirs)]
    print(f"ratio hostlens / psutil per round: fastest {min(ratios):.3f}, "
          f"median {statistics.median(ratios):.3f}, slowest {max(ratios):.3f}")
    verdict = "met" if statistics.median(ours) <= TARGET_SECONDS else "NOT met"
    print(f"target: py_get_disks() at most {TARGET_SECONDS} s with {mounts} mounts: {verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mounts", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--in-namespace", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("the benchmark mounts file systems: run it as root")
    if not args.in_namespace:
        command = ["unshare", "--mount", sys.executable, __file__, "--in-namespace",
                   "--mounts", str(args.mounts), "--rounds", str(args.rounds)]
        sys.exit(subprocess.run(command, check=False).returncode)
    run(args.mounts, args.rounds)


if __name__ == "__main__":
    main()
