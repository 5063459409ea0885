"""Socket queries beside `ss -tuanp` and psutil on a busy host whose sockets
use both address families.

For each host a helper process opens and holds TCP listeners, established
loopback pairs and UDP sockets: in IPv4 and IPv6 ("both families"), or in
IPv4 TCP alone (the host this benchmark used to cover, to show that it did
not get slower), at about 3,000 and about 10,000 sockets. Then each round
times, one after the other: get_connections(), py_get_socket_summary(),
get_processes(), PySystemSummary(0), `ss -tuanp` (output discarded) and,
when the system's python3 can import psutil, psutil's
net_connections('inet') in a process of its own (timed there, so its start
costs nothing). Prints the medians and the ratios beside their targets.

    tools/bench-sockets [--sizes 3000 10000] [--rounds R]
"""

import argparse
import shutil
import statistics
import subprocess
import sys
import time

import hostlens

HELPER = r"""
import resource, socket, struct, sys
families = {"both": [socket.AF_INET, socket.AF_INET6], "tcp4": [socket.AF_INET]}[sys.argv[1]]
listeners_wanted, pairs_wanted, udp_wanted = map(int, sys.argv[2:5])
needed = len(families) * (listeners_wanted + 2 * pairs_wanted + udp_wanted) + 64
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if soft < needed:
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, max(needed, hard)))
held = []
# Closing with a reset leaves no TIME_WAIT rows behind for the next host.
linger_reset = struct.pack("ii", 1, 0)
for family in families:
    loopback = "127.0.0.1" if family == socket.AF_INET else "::1"
    listeners = []
    for _ in range(listeners_wanted):
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.bind((loopback, 0))
        listener.listen(128)
        listeners.append(listener)
    held.extend(listeners)
    for i in range(pairs_wanted):
        listener = listeners[i % len(listeners)]
        client = socket.create_connection(listener.getsockname()[:2])
        server, _ = listener.accept()
        client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger_reset)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger_reset)
        held.extend((client, server))
    for _ in range(udp_wanted):
        udp = socket.socket(family, socket.SOCK_DGRAM)
        udp.bind((loopback, 0))
        held.append(udp)
print(len(held), flush=True)
sys.stdin.read()
"""

# Runs net_connections('inet') once per line read, answering with the time
# it took and the rows it gave.
PSUTIL_WORKER = r"""
import sys, time
import psutil
print("ready", flush=True)
for _ in sys.stdin:
    start = time.perf_counter()
    rows = psutil.net_connections("inet")
    print(time.perf_counter() - start, len(rows), flush=True)
"""

SYSTEM_PYTHON = "/usr/bin/python3"


class Host:
    """A helper process holding the sockets of one host shape."""

    def __init__(self, shape, sockets):
        families = 2 if shape == "both" else 1
        per_family = sockets // families
        self.listeners = max(1, per_family // 50)
        self.udp = 0 if shape == "tcp4" else per_family * 3 // 10
        self.pairs = (per_family - self.listeners - self.udp) // 2
        self.process = subprocess.Popen(
            [sys.executable, "-c", HELPER, shape, str(self.listeners), str(self.pairs), str(self.udp)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            sys.exit("the helper could not open its sockets (is the open-file limit too low?)")
        self.held = int(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


class Psutil:
    """net_connections('inet') in the system python3, or None when psutil is missing."""

    @staticmethod
    def start():
        if shutil.which(SYSTEM_PYTHON) is None:
            return None
        worker = subprocess.Popen([SYSTEM_PYTHON, "-c", PSUTIL_WORKER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if worker.stdout.readline().strip() != "ready":
            worker.wait()
            return None
        return Psutil(worker)

    def __init__(self, worker):
        self.worker = worker

    def net_connections(self):
        self.worker.stdin.write("\n")
        self.worker.stdin.flush()
        elapsed, _rows = self.worker.stdout.readline().split()
        return float(elapsed)

    def close(self):
        self.worker.stdin.close()
        self.worker.wait()


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def run_ss():
    subprocess.run(["ss", "-tuanp"], stdout=subprocess.DEVNULL, check=True)


def measure(rounds, psutil):
    """Median seconds of each query over the rounds, taken in turn."""
    actions = {
        "get_connections()": lambda: timed(hostlens.get_connections),
        "py_get_socket_summary()": lambda: timed(hostlens.py_get_socket_summary),
        "get_processes()": lambda: timed(hostlens.get_processes),
        "PySystemSummary(0)": lambda: timed(lambda: hostlens.PySystemSummary(0)),
        "ss -tuanp": lambda: timed(run_ss),
    }
    if psutil is not None:
        actions["psutil net_connections('inet')"] = psutil.net_connections
    for action in actions.values():  # warm the caches alike
        action()
    times = {name: [] for name in actions}
    for _ in range(rounds):
        for name, action in actions.items():
            times[name].append(action())
    return {name: statistics.median(values) for name, values in times.items()}


def report(title, host, rows, medians):
    print(f"\n{title}: helper holds {host.held} sockets "
          f"({host.listeners} listeners, {host.pairs} pairs, {host.udp} UDP per family); "
          f"get_connections() sees {rows} rows")
    for name, seconds in medians.items():
        print(f"  {name:<32} {seconds * 1e3:8.2f} ms")
    ss = medians["ss -tuanp"]
    connections = medians["get_connections()"]
    checks = [
        ("get_connections() / ss -tuanp", connections / ss, 0.4),
        ("py_get_socket_summary() / ss -tuanp", medians["py_get_socket_summary()"] / ss, 0.25),
        ("PySystemSummary(0) / (get_connections() + get_processes())",
         medians["PySystemSummary(0)"] / (connections + medians["get_processes()"]), 1.3),
    ]
    psutil = medians.get("psutil net_connections('inet')")
    if psutil is not None:
        checks.insert(1, ("get_connections() / psutil", connections / psutil, 0.5))
    for label, ratio, target in checks:
        verdict = "met" if ratio <= target else "MISSED"
        print(f"  {label:<60} {ratio:5.2f}x (target <= {target}x: {verdict})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[3000, 10_000])
    parser.add_argument("--shapes", nargs="+", choices=["both", "tcp4"], default=["both", "tcp4"])
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    psutil = Psutil.start()
    if psutil is None:
        print(f"psutil is not importable by {SYSTEM_PYTHON}: its comparison is skipped")
    titles = {"both": "both families (TCP listeners, pairs and UDP in IPv4 and IPv6)",
              "tcp4": "IPv4 TCP only (listeners and pairs)"}
    try:
        for shape in args.shapes:
            for size in args.sizes:
                host = Host(shape, size)
                try:
                    rows = len(hostlens.get_connections())
                    medians = measure(args.rounds, psutil)
                finally:
                    host.close()
                report(f"{titles[shape]}, about {size} sockets, median of {args.rounds} rounds",
                       host, rows, medians)
    finally:
        if psutil is not None:
            psutil.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
