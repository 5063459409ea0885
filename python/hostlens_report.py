"""A short report on this host, printed with hostlens."""

import argparse
import os
import sys
import threading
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


def load_bar(percent, width=40):
    filled = round(width * min(max(percent, 0.0), 100.0) / 100)
    return "[" + "#" * filled + "." * (width - filled) + f"] {percent:5.1f}%"


def report_snapshot(sample_ms, top):
    summary = hostlens.PySystemSummary(sample_ms)
    section(f"Host snapshot (processor load over {sample_ms} ms)")
    cpu, memory = summary.cpu, summary.memory
    print(f"Processor: {cpu.model_name or '?'} ({cpu.vendor}), "
          f"{cpu.physical_cores} cores, {cpu.logical_cores} logical processors")
    print(f"Memory:    {human_bytes(memory.used)} used of {human_bytes(memory.total)}, "
          f"{human_bytes(memory.available)} available")
    print(f"           {load_bar(memory.usage_percent)}")
    print()
    print("Load per processor:")
    for index, load in enumerate(summary.cpu_usage):
        print(f"  cpu{index:<4} {load_bar(load)}")
    print()
    print("Volumes:")
    print(f"  {'mount point':<24} {'type':<10} {'size':>10} {'used':>10} {'free':>10}  use")
    for disk in summary.disks:
        print(f"  {disk.mount_point:<24} {disk.fs_type:<10} {human_bytes(disk.total_bytes):>10} "
              f"{human_bytes(disk.used_bytes):>10} {human_bytes(disk.available_bytes):>10}  "
              f"{load_bar(disk.usage_percent, 20)}")
    print()
    sockets = summary.socket_summary
    print(f"Sockets: {sockets.total} endpoints; {sockets.established} established, "
          f"{sockets.listen} listening, {sockets.time_wait} in TIME_WAIT, "
          f"{sockets.close_wait} in CLOSE_WAIT")
    print()
    print(f"{summary.process_count} processes; the {top} with the largest working set:")
    largest = sorted(summary.processes, key=lambda p: p.memory_usage, reverse=True)[:top]
    print(f"  {'pid':>8}  {'working set':>12}  name")
    for process in largest:
        print(f"  {process.pid:>8}  {human_bytes(process.memory_usage):>12}  {process.name or '?'}")
    return summary


def report_listening(summary):
    names = {process.pid: process.name for process in summary.processes}
    listening = sorted(summary.get_connection_by_state("LISTEN"),
                       key=lambda c: (c.protocol, c.local_addr))
    section(f"Listening endpoints ({len(listening)}), with their owning processes")
    print(f"{'protocol':<8}  {'local address':<40}  {'pid':>8}  process")
    for connection in listening:
        owner = (names.get(connection.pid) or "?") if connection.pid else "-"
        print(f"{connection.protocol:<8}  {connection.local_addr:<40}  "
              f"{connection.pid:>8}  {owner}")


def report_own_process():
    pid = os.getpid()
    section("This report's process")
    usage = hostlens.get_process_cpu_usage(pid, 200)
    io = hostlens.get_process_io(pid)
    print(f"pid {pid}: {usage:.1f} % of one processor over 200 ms")
    print(f"read  {human_bytes(io.read_bytes):>10} in {io.read_ops} operations")
    print(f"wrote {human_bytes(io.write_bytes):>10} in {io.write_ops} operations")


def watch(pid, seconds):
    """Prints the new descendants and socket records of pid as they appear."""
    section(f"Watching pid {pid} for {seconds:g} s")
    started = time.monotonic()
    lock = threading.Lock()

    def show(kind, text):
        with lock:
            print(f"{time.monotonic() - started:6.2f}s  {kind:<7} {text}", flush=True)

    def on_child(event):
        show("process", f"{event['pid']} (parent {event['ppid']}) "
                        f"{event['name'] or '?'} {' '.join(event['cmdline'])}".rstrip())

    def on_socket(event):
        remote = f" -> {event['remote_addr']}" if event["remote_addr"] else ""
        show("socket", f"{event['protocol']} {event['local_addr']}{remote} {event['state']}")

    trackers = [hostlens.start_tracking_children(pid, on_child),
                hostlens.start_tracking_sockets(pid, on_socket)]
    try:
        time.sleep(seconds)
    finally:
        for tracker in trackers:
            tracker.stop()


def report_tcp_traffic(top, seconds):
    section("TCP traffic")
    # Windows has no geteuid: there the trace reports missing rights itself, on
    # standard error, and every total stays 0.
    if hasattr(os, "geteuid") and os.geteuid() != 0:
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
    else:
        print(f"{'pid':>8}  {'sent':>12}  {'received':>12}  {'connections':>11}  name")
        for sent, received, connections, process in busiest[:top]:
            print(f"{process.pid:>8}  {human_bytes(sent):>12}  {human_bytes(received):>12}  "
                  f"{connections:>11}  {process.name or '?'}")
    # Anything but 0 means the totals above are short.
    print(f"sends and receives the trace could not count: "
          f"{hostlens._get_network_trace_events_lost()}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--top", type=int, default=10, help="how many processes to list")
    parser.add_argument("--traffic-seconds", type=float, default=3,
                        help="how long to count TCP traffic")
    parser.add_argument("--watch", type=int, metavar="PID",
                        help="only watch this process for new descendants and sockets")
    parser.add_argument("--seconds", type=float, default=5.0, help="how long to watch")
    parser.add_argument("--sample", type=int, default=500,
                        help="milliseconds over which the snapshot measures processor load")
    args = parser.parse_args(argv)
    if args.watch is not None:
        watch(args.watch, args.seconds)
        return 0
    print("hostlens host report")
    summary = report_snapshot(args.sample, args.top)
    report_listening(summary)
    report_own_process()
    report_tcp_traffic(args.top, args.traffic_seconds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
