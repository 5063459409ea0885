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


def report_sockets():
    summary = hostlens.py_get_socket_summary()
    section("Sockets")
    print(f"{summary.total} TCP and UDP endpoints: {summary.established} established, "
          f"{summary.listen} listening, {summary.time_wait} in TIME_WAIT, "
          f"{summary.close_wait} in CLOSE_WAIT")
    names = {process.pid: process.name for process in hostlens.get_processes()}
    listening = sorted(hostlens.get_connection_by_state("LISTEN"),
                       key=lambda c: (c.protocol, c.local_addr))
    print()
    print(f"Listening endpoints ({len(listening)}), with their owning processes:")
    print(f"{'protocol':<8}  {'local address':<40}  {'pid':>8}  process")
    for connection in listening:
        owner = names.get(connection.pid, "?") if connection.pid else "-"
        print(f"{connection.protocol:<8}  {connection.local_addr:<40}  "
              f"{connection.pid:>8}  {owner or '?'}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--top", type=int, default=10, help="how many processes to list")
    args = parser.parse_args(argv)
    print("hostlens host report")
    report_processes(args.top)
    report_sockets()
    return 0


if __name__ == "__main__":
    sys.exit(main())
