"""Cost of a scrape of hostlens-exporter against one of node_exporter, on
the same host in one run, and the exporter's memory over 1,000 scrapes.

The host is made busy first, because the exporter's cost grows with the
processes and sockets it reads (node_exporter's default collectors read
neither): extra idle processes (1000 by default) and loopback TCP
connections held open, over IPv4 and IPv6 (250 of each by default).

Then, alternating, it times scrapes of both /metrics over a kept-alive
connection, as Prometheus scrapes, and prints the median and fastest of
each, with the processor time each server used per scrape. Last it scrapes
the exporter 1,000 times more and prints its resident memory along the way.
Run as root for the traffic figures, with the module and hostlens_exporter
on PYTHONPATH, e.g. `tools/bench-exporter`.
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

from process_list import start_idle_processes, stop

NODE_EXPORTER = "/usr/bin/prometheus-node-exporter"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SERVERS = ("hostlens-exporter", "node_exporter")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def open_connections(count_per_family):
    """Loopback TCP connections, both ends held by this process."""
    sockets = []
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        with socket.create_server((host, 0), family=family, backlog=count_per_family) as server:
            for _ in range(count_per_family):
                client = socket.create_connection(server.getsockname()[:2])
                sockets += [client, server.accept()[0]]
    return sockets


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


def compare_scrapes(rounds, pids, scrapers):
    for _ in range(5):  # warm up both, and the caches they read through
        for scraper in scrapers.values():
            scraper.scrape()
    times = {server: [] for server in SERVERS}
    sizes = {}
    cpu_before = {server: cpu_seconds(pids[server]) for server in SERVERS}
    for _ in range(rounds):
        for server in SERVERS:
            elapsed, sizes[server] = scrapers[server].scrape()
            times[server].append(elapsed)
    print(f"scrape of /metrics, {rounds} rounds alternating, over a kept-alive connection:")
    for server in SERVERS:
        cpu = (cpu_seconds(pids[server]) - cpu_before[server]) / rounds
        print(f"  {server:<18} median {statistics.median(times[server]) * 1e3:7.2f} ms, "
              f"fastest {min(times[server]) * 1e3:7.2f} ms, server CPU {cpu * 1e3:6.2f} ms "
              f"per scrape, {sizes[server]:>6} bytes")
    ratio = statistics.median(times[SERVERS[0]]) / statistics.median(times[SERVERS[1]])
    print(f"  median ratio hostlens-exporter / node_exporter: {ratio:.2f}")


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
    parser.add_argument("--extra-processes", type=int, default=1000)
    parser.add_argument("--connections", type=int, default=250,
                        help="loopback TCP connections per address family")
    parser.add_argument("--rounds", type=int, default=101)
    parser.add_argument("--memory-scrapes", type=int, default=1000)
    args = parser.parse_args()

    idle = start_idle_processes(args.extra_processes)
    connections = open_connections(args.connections)
    with tempfile.TemporaryFile() as output:
        exporter, exporter_port = start_exporter(output)
        node, node_port = start_node_exporter(output)
        try:
            print(f"host: {sum(entry.isdigit() for entry in os.listdir('/proc'))} processes, "
                  f"{args.connections} IPv4 and {args.connections} IPv6 loopback TCP connections "
                  f"open; running as {'root' if os.geteuid() == 0 else 'an ordinary user'}")
            pids = {"hostlens-exporter": exporter.pid, "node_exporter": node.pid}
            scrapers = {"hostlens-exporter": Scraper(exporter_port),
                        "node_exporter": Scraper(node_port)}
            compare_scrapes(args.rounds, pids, scrapers)
            track_memory(args.memory_scrapes, pids, scrapers["hostlens-exporter"])
        finally:
            for server in (exporter, node):
                server.send_signal(signal.SIGTERM)
                server.wait()
            stop(idle)
            for connection in connections:
                connection.close()


if __name__ == "__main__":
    main()
