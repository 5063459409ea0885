"""hostlens-report end to end on a busy host, beside the commands an
operator would run for the same overview.

On the busy host of busy_host.py (1,000 extra processes and 1,000 loopback
TCP sockets of both families, held by other processes), each round runs,
one after the other: `hostlens-report` with its defaults (a 1 s processor
sample inside a traffic window of at least 5 s), and the same report with
no traffic window (`--traffic-seconds 0`: the report's own work), then
`top -bn1; ss -tanp; df -h; free` with their output discarded. Prints the
fastest, median and slowest wall time of each, beside the target for the
whole report.

    tools/bench report [--rounds R]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from busy_host import busy_host

TARGET_SECONDS = 20.0
OPERATOR = "top -bn1; ss -tanp; df -h; free"


def timed(command, **options):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                   **options)
    return time.perf_counter() - start


def report(*arguments):
    return timed([sys.executable, "-m", "hostlens_report", *arguments])


def summary(label, times, target=None):
    figures = f"{min(times):6.2f} / {statistics.median(times):6.2f} / {max(times):6.2f} s"
    verdict = "" if target is None else f"   target <= {target:g} s: " + (
        "met" if max(times) <= target else "MISSED")
    print(f"  {label:<42} {figures}{verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--processes", type=int, default=1000)
    parser.add_argument("--sockets", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if shutil.which("top") is None or shutil.which("ss") is None:
        sys.exit("top and ss are needed (procps, iproute2: tools/setup installs them)")

    with busy_host(processes=args.processes, tcp_sockets=args.sockets) as host:
        print(f"busy host: {len(os.listdir('/proc'))} /proc entries, {host.sockets} sockets "
              f"held by pid {host.socket_holder.pid}; {args.rounds} rounds")
        whole, work, operator = [], [], []
        for _ in range(args.rounds):
            whole.append(report())
            work.append(report("--traffic-seconds", "0"))
            operator.append(timed(OPERATOR, shell=True))
    print("wall time, fastest / median / slowest:")
    summary("hostlens-report (defaults)", whole, TARGET_SECONDS)
    summary("hostlens-report --traffic-seconds 0", work)
    summary(OPERATOR, operator)


if __name__ == "__main__":
    main()
