"""Cost of get_processes() per listed process, against ps on the same host.

Starts extra idle processes (1000 by default), then times, in one run and
alternating, hostlens.get_processes() and `ps -e -o pid,ppid,rss,args`.
Prints the median of each, the cost per listed process and the ratio.
Run with the module on PYTHONPATH, e.g. `tools/bench-processes`.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import time

import hostlens


def start_idle_processes(count):
    sleep = shutil.which("sleep")
    return [subprocess.Popen([sleep, "3600"], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(count)]


def stop(processes):
    for process in processes:
        process.send_signal(signal.SIGKILL)
    for process in processes:
        process.wait()


def time_call(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def run_ps():
    subprocess.run(["ps", "-e", "-o", "pid,ppid,rss,args"], stdout=subprocess.DEVNULL, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--extra", type=int, default=1000, help="idle processes to start")
    parser.add_argument("--rounds", type=int, default=31)
    args = parser.parse_args()

    idle = start_idle_processes(args.extra)
    try:
        time.sleep(0.5)
        hostlens.get_processes()  # warm the page cache and the dentry cache alike
        run_ps()
        ours, theirs, listed = [], [], 0
        for _ in range(args.rounds):
            elapsed, processes = time_call(hostlens.get_processes)
            ours.append(elapsed)
            listed = len(processes)
            theirs.append(time_call(run_ps)[0])
    finally:
        stop(idle)

    print(f"processes listed: {listed}; median and fastest of {args.rounds} rounds")
    for label, times in (("hostlens get_processes()", ours), ("ps -e -o pid,ppid,rss,args", theirs)):
        median, fastest = statistics.median(times), min(times)
        print(f"{label:<27} {median * 1e3:7.2f} ms ({median / listed * 1e6:5.2f} us per process), "
              f"fastest {fastest * 1e3:7.2f} ms")
    print(f"ratio hostlens / ps: median {statistics.median(ours) / statistics.median(theirs):.2f}, "
          f"fastest {min(ours) / min(theirs):.2f}")


if __name__ == "__main__":
    main()
