"""Processor time of a scrape of hostlens-exporter against one of
node_exporter (its default collectors), on a busy host, in one run; then the
exporter's memory over many more scrapes.

The host is made busy first, because the exporter's cost grows with the
processes it reads: 1,000 extra processes and 1,000 loopback TCP sockets of
both families, held by other processes (bench/busy_host.py).

Then it scrapes both /metrics over kept-alive connections, as Prometheus
does, alternating one scrape of each, in batches. A server's processor time
is its own user and system time (/proc/PID/stat, in clock ticks, so a batch
holds enough scrapes for the ticks to be fine enough); for each batch it
gives the time per scrape of each server and their ratio, and prints the
fastest, median and slowest batch, with the wall time of the scrapes. The
exporter's disk sampler, a child process that samples all the time whether
scraped or not, is shown apart, per second. Then it scrapes the exporter
many times more and prints its resident memory along the way. Last it
leaves both servers alone for a while and gives what they use without
scrapes (the exporter's kernel network trace and disk sampler run all the
same), and what a scrape at a usual interval then costs in all.

Run as root for the traffic figures, with the module and hostlens_exporter on
PYTHONPATH, e.g. `tools/bench exporter`.
"""

import argparse
import http.client
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from busy_host import busy_host

NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SERVERS = ("hostlens-exporter", "node_exporter")
# A scrape must never take longer than this, even on the busy host.
LONGEST_SCRAPE = 4.0


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_exporter(output):
    exporter = subprocess.Popen([sys.executable, "-m", "hostlens_exporter", "--listen",
                                 "127.0.0.1:0"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=output, text=True)
    line = exporter.stdout.readline()
    match = re.search(r"serving http://127\.0\.0\.1:(\d+)/metrics", line)
    if not match:
        raise SystemExit(f"the exporter did not start: {line!r}")
    return exporter, int(match.group(1))


def start_node_exporter(output):
    port = free_port()
    node = subprocess.Popen([NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}"],
                            stdin=subprocess.DEVNULL, stdout=output, stderr=output)
    deadline = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return node, port
        except OSError:
            if time.monotonic() > deadline or node.poll() is not None:
                raise SystemExit("node_exporter did not start") from None
            time.sleep(0.05)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        fields = stat.read().rsplit(b")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def thread_cpu_seconds(pid):
    """Processor time of a single-threaded process, in nanoseconds' precision."""
    with open(f"/proc/{pid}/schedstat") as schedstat:
        return int(schedstat.read().split()[0]) / 1e9


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as status:
        kib = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
    return kib / 1024


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as children:
        return [int(child) for child in children.read().split()]


class Scraper:
    """GET /metrics over one kept-alive connection."""

    def __init__(self, port):
        self.connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)

    def scrape(self):
        """(seconds, bytes) of one scrape."""
        started = time.perf_counter()
        self.connection.request("GET", "/metrics")
        response = self.connection.getresponse()
        body = response.read()
        if response.status != 200:
            raise SystemExit(f"/metrics answered {response.status}")
        return time.perf_counter() - started, len(body)


def spread(values, unit=1e3, digits=1):
    low, middle, high = min(values), statistics.median(values), max(values)
    return f"{low * unit:.{digits}f} / {middle * unit:.{digits}f} / {high * unit:.{digits}f}"


def compare_scrapes(batches, per_batch, pids, scrapers):
    for _ in range(5):  # warm up both, and the caches they read through
        for scraper in scrapers.values():
            scraper.scrape()
    cpu = {server: [] for server in SERVERS}  # per scrape, one figure per batch
    wall = {server: [] for server in SERVERS}  # every scrape
    sizes = {}
    sampler = children_of(pids["hostlens-exporter"])[0]
    sampler_before, started = thread_cpu_seconds(sampler), time.monotonic()
    for _ in range(batches):
        before = {server: cpu_seconds(pids[server]) for server in SERVERS}
        for _ in range(per_batch):
            for server in SERVERS:
                elapsed, sizes[server] = scrapers[server].scrape()
                wall[server].append(elapsed)
        for server in SERVERS:
            cpu[server].append((cpu_seconds(pids[server]) - before[server]) / per_batch)
    sampler_rate = (thread_cpu_seconds(sampler) - sampler_before) / (time.monotonic() - started)

    print(f"{batches} batches of {per_batch} scrapes of each, alternating, over kept-alive "
          f"connections; fastest / median / slowest:")
    for server in SERVERS:
        print(f"  {server:<18} processor time per scrape {spread(cpu[server])} ms, "
              f"wall time {spread(wall[server])} ms, {sizes[server]:>6} bytes")
    ratios = [ours / theirs if theirs else float("inf")
              for ours, theirs in zip(cpu[SERVERS[0]], cpu[SERVERS[1]])]
    print(f"  processor time ratio hostlens-exporter / node_exporter, per batch: "
          f"{spread(ratios, unit=1, digits=2)} (target <= 2.5)")
    longest = max(wall[SERVERS[0]])
    print(f"  longest hostlens-exporter scrape: {longest:.2f} s "
          f"({'within' if longest <= LONGEST_SCRAPE else 'OVER'} {LONGEST_SCRAPE:.0f} s)")
    print(f"  the exporter's disk sampler, apart: {sampler_rate * 1e3:.2f} ms of processor time "
          f"per second ({sampler_rate * 15e3:.1f} ms per scrape at a 15 s interval)")
    return {server: statistics.median(cpu[server]) for server in SERVERS}


def standing_cost(seconds, pids, per_scrape, interval):
    """Each server's processor time per second without scrapes (the
    exporter's kernel network trace consumer and disk sampler run all the
    same), and what a scrape every interval seconds then costs in all."""
    sampler = children_of(pids["hostlens-exporter"])[0]
    before = {server: cpu_seconds(pids[server]) for server in SERVERS}
    sampler_before = thread_cpu_seconds(sampler)
    time.sleep(seconds)
    rates = {server: (cpu_seconds(pids[server]) - before[server]) / seconds for server in SERVERS}
    rates["hostlens-exporter"] += (thread_cpu_seconds(sampler) - sampler_before) / seconds
    print(f"without scrapes, for {seconds:.0f} s (the exporter with its disk sampler):")
    totals = {}
    for server in SERVERS:
        totals[server] = per_scrape[server] + rates[server] * interval
        print(f"  {server:<18} {rates[server] * 1e3:6.2f} ms of processor time per second; "
              f"a scrape every {interval:.0f} s costs {totals[server] * 1e3:6.1f} ms in all")
    print(f"  ratio at that interval: {totals[SERVERS[0]] / totals[SERVERS[1]]:.2f}")


def track_memory(count, pids, scraper):
    sampler = children_of(pids["hostlens-exporter"])
    checkpoints = {0, count // 10, count // 2, count}
    print(f"resident memory over {count} more scrapes of hostlens-exporter:")
    for done in range(count + 1):
        if done in checkpoints:
            beside = f", its disk sampler {resident_mib(sampler[0]):5.1f} MiB" if sampler else ""
            print(f"  after {done:>5}: exporter {resident_mib(pids['hostlens-exporter']):5.1f} MiB"
                  f"{beside} (node_exporter {resident_mib(pids['node_exporter']):5.1f} MiB)")
        if done < count:
            scraper.scrape()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--processes", type=int, default=1000,
                        help="extra processes on the busy host")
    parser.add_argument("--sockets", type=int, default=1000,
                        help="loopback TCP sockets on the busy host, half of each family")
    parser.add_argument("--batches", type=int, default=11)
    parser.add_argument("--batch-scrapes", type=int, default=20,
                        help="scrapes of each server per batch")
    parser.add_argument("--quiet-seconds", type=float, default=30,
                        help="how long to measure the servers without scrapes")
    parser.add_argument("--interval", type=float, default=15,
                        help="the scrape interval to give the cost of a scrape at")
    parser.add_argument("--memory-scrapes", type=int, default=1000)
    args = parser.parse_args()

    with busy_host(processes=args.processes, tcp_sockets=args.sockets) as host, \
            tempfile.TemporaryFile() as output:
        exporter, exporter_port = start_exporter(output)
        node, node_port = start_node_exporter(output)
        try:
            print(f"host: {sum(entry.isdigit() for entry in os.listdir('/proc'))} processes, "
                  f"{host.sockets} loopback TCP sockets held by another process; running as "
                  f"{'root' if os.geteuid() == 0 else 'an ordinary user'}")
            pids = {"hostlens-exporter": exporter.pid, "node_exporter": node.pid}
            scrapers = {"hostlens-exporter": Scraper(exporter_port),
                        "node_exporter": Scraper(node_port)}
            per_scrape = compare_scrapes(args.batches, args.batch_scrapes, pids, scrapers)
            track_memory(args.memory_scrapes, pids, scrapers["hostlens-exporter"])
            standing_cost(args.quiet_seconds, pids, per_scrape, args.interval)
        finally:
            for server in (exporter, node):
                server.send_signal(signal.SIGTERM)
                server.wait()


if __name__ == "__main__":
    main()
