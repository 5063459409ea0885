"""A short report on this host, printed with hostlens."""

import argparse
import os
import sys

import hostlens


def human_bytes(count):
    units = ["B", "KiB", "MiB", "GiB", "TiB"]
    value = float(count)
    for unit in units:
        if value < 1024 or unit == units[-1]:
            return f"{value:.1f} {unit}" if unit != "B" else f"{int(value)} B"
        value /= 1024
    return f"{count} B"


def section(title):
    print()
    print(title)
    print("-" * len(title))


def report_processes(top):
    processes = hostlens.get_processes()
    section("Processes")
    print(f"{hostlens.get_process_count()} processes; the {top} with the largest working set:")
    largest = sorted(processes, key=lambda p: p.memory_usage, reverse=True)[:top]
    print(f"{'pid':>8}  {'working set':>12}  name")
    for process in largest:
        print(f"{process.pid:>8}  {human_bytes(process.memory_usage):>12}  {process.name or '?'}")


def report_own_process():
    pid = os.getpid()
    section("This report's process")
    usage = hostlens.get_process_cpu_usage(pid, 200)
    io = hostlens.get_process_io(pid)
    print(f"pid {pid}: {usage:.1f} % of one processor over 200 ms")
    print(f"read  {human_bytes(io.read_bytes):>10} in {io.read_ops} operations")
    print(f"wrote {human_bytes(io.write_bytes):>10} in {io.write_ops} operations")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--top", type=int, default=10, help="how many processes to list")
    args = parser.parse_args(argv)
    print("hostlens host report")
    report_processes(args.top)
    report_own_process()
    return 0


if __name__ == "__main__":
    sys.exit(main())
