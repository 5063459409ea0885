"""Cost of get_processes() per listed process, against ps and against a
plain C++ loop that reads each process's stat, exe link and statm.

Starts extra idle processes (1000 by default), then times, in one run and
alternating, hostlens.get_processes(), `ps -e -o pid,ppid,rss,args` and one
pass of the loop (bench/process_read_loop.cpp, timed inside its own
process). Prints the median of each, the cost per listed process and the
ratios. Run with the module on PYTHONPATH, e.g. `tools/bench-processes`.
"""

import argparse
import os
import pathlib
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


def run_loop(binary):
    """Microseconds per process of one pass of the C++ loop, after a warm pass."""
    output = subprocess.run([binary, "1"], capture_output=True, text=True, check=True).stdout
    return float(output.split()[0])


def run_ps():
    subprocess.run(["ps", "-e", "-o", "pid,ppid,rss,args"], stdout=subprocess.DEVNULL, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--extra", type=int, default=1000, help="idle processes to start")
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--loop", default=str(pathlib.Path(__file__).resolve().parent.parent /
                                               "build" / "bench" / "hostlens_process_read_loop"),
                        help="the built C++ loop")
    args = parser.parse_args()

    idle = start_idle_processes(args.extra)
    try:
        time.sleep(0.5)
        hostlens.get_processes()  # warm the page cache and the dentry cache alike
        run_ps()
        ours, theirs, loop_us, listed = [], [], [], 0
        for _ in range(args.rounds):
            elapsed, processes = time_call(hostlens.get_processes)
            ours.append(elapsed)
            listed = len(processes)
            theirs.append(time_call(run_ps)[0])
            loop_us.append(run_loop(args.loop))
    finally:
        stop(idle)

    print(f"processes listed: {listed}; median and fastest of {args.rounds} rounds")
    for label, times in (("hostlens get_processes()", ours), ("ps -e -o pid,ppid,rss,args", theirs)):
        median, fastest = statistics.median(times), min(times)
        print(f"{label:<27} {median * 1e3:7.2f} ms ({median / listed * 1e6:5.2f} us per process), "
              f"fastest {fastest * 1e3:7.2f} ms")
    print(f"{'C++ loop (stat, exe, statm)':<27} {statistics.median(loop_us):34.2f} us per process, "
          f"fastest {min(loop_us):5.2f} us")
    print(f"ratio hostlens / ps: median {statistics.median(ours) / statistics.median(theirs):.2f}, "
          f"fastest {min(ours) / min(theirs):.2f}")
    ours_us = statistics.median(ours) / listed * 1e6
    print(f"ratio hostlens / C++ loop per process: median {ours_us / statistics.median(loop_us):.2f}, "
          f"fastest {min(ours) / listed * 1e6 / min(loop_us):.2f} (target: at most 1.3)")


if __name__ == "__main__":
    main()
