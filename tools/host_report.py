"""A short report on this host, printed with hostlens."""

import argparse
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


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--top", type=int, default=10, help="how many processes to list")
    args = parser.parse_args(argv)
    print("hostlens host report")
    report_processes(args.top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
