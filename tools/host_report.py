"""A short report on this host, printed with hostlens."""

import argparse
import os
import sys
import time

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


def report_tcp_traffic(top, seconds):
    section("TCP traffic")
    if os.geteuid() != 0:
        print("The kernel network trace needs root: run the report as root to see the traffic.")
        return
    # The first query starts the trace; bytes count from shortly after it.
    hostlens.get_process_socket_stats(os.getpid())
    time.sleep(seconds)
    busiest = []
    for process in hostlens.get_processes():
        rows = hostlens.get_process_socket_stats(process.pid)
        if rows and (rows[0].bytes_sent or rows[0].bytes_received):
            busiest.append((rows[0].bytes_sent, rows[0].bytes_received, len(rows), process))
    busiest.sort(key=lambda entry: entry[0] + entry[1], reverse=True)
    print(f"TCP bytes over {seconds:g} s of the kernel trace, the {top} busiest processes "
          f"(of those with IPv4 TCP connections):")
    if not busiest:
        print("none")
        return
    print(f"{'pid':>8}  {'sent':>12}  {'received':>12}  {'connections':>11}  name")
    for sent, received, connections, process in busiest[:top]:
        print(f"{process.pid:>8}  {human_bytes(sent):>12}  {human_bytes(received):>12}  "
              f"{connections:>11}  {process.name or '?'}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--top", type=int, default=10, help="how many processes to list")
    parser.add_argument("--traffic-seconds", type=float, default=3,
                        help="how long to count TCP traffic")
    args = parser.parse_args(argv)
    print("hostlens host report")
    report_processes(args.top)
    report_sockets()
    report_tcp_traffic(args.top, args.traffic_seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
