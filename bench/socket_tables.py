"""Socket queries beside `ss -tuanp` and psutil on busy hosts.

First, on the busy host of busy_host.py (1,000 extra processes and 1,000
loopback TCP sockets of both families held by another process), each round
times, one after the other: get_connections() in this process (as root, on
the socket owner iterator), get_connections() in a worker without the
capabilities that load it (on the pass over /proc, as an unprivileged
caller gets), `ss -tuanp`, psutil's net_connections('inet'), then
get_connection_by_pid() of the socket holder both ways and psutil's
Process(pid).connections('inet'). Each round's times give its ratios;
the minimum, median and maximum of them are printed beside their targets.

Then, for each host shape, a helper process opens and holds TCP listeners,
established loopback pairs and UDP sockets: in IPv4 and IPv6 ("both
families"), or in IPv4 TCP alone (the host this benchmark used to cover,
to show that it did not get slower), at about 3,000 and about 10,000
sockets. Then each round times, one after the other: get_connections(),
py_get_socket_summary(), get_processes(), PySystemSummary(0), `ss -tuanp`
(output discarded) and, when the system's python3 can import psutil,
psutil's net_connections('inet') in a process of its own (timed there, so
its start costs nothing). Prints the medians and the ratios beside their
targets.

Workers (psutil's, and the one without capabilities) are timed in their
own processes, so that their start costs nothing.

    tools/bench sockets [--parts busy shapes] [--sizes 3000 10000] [--rounds R]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

import hostlens
from busy_host import busy_host

# Which way the module finds socket owners here, as the tests see it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import owner_search  # noqa: E402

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

# Runs net_connections('inet') for each line "connections", and
# Process(pid).connections('inet') for each line "pid PID", answering with
# the time it took and the rows it gave.
PSUTIL_WORKER = r"""
import sys, time
import psutil
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    start = time.perf_counter()
    if words[0] == "connections":
        rows = psutil.net_connections("inet")
    else:
        rows = psutil.Process(int(words[1])).connections("inet")
    print(time.perf_counter() - start, len(rows), flush=True)
"""

# The same for get_connections() and get_connection_by_pid(pid).
HOSTLENS_WORKER = r"""
import sys, time
import hostlens
hostlens.get_connections()
print("ready", flush=True)
for line in sys.stdin:
    words = line.split()
    start = time.perf_counter()
    if words[0] == "connections":
        rows = len(hostlens.get_connections())
    else:
        rows = int(hostlens.get_connection_by_pid(int(words[1])) is not None)
    print(time.perf_counter() - start, rows, flush=True)
"""

# Drops the capabilities that load the socket owner iterator (root only).
WITHOUT_BPF = ["setpriv", "--inh-caps=-bpf,-perfmon,-sys_admin",
               "--bounding-set=-bpf,-perfmon,-sys_admin", "--"]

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


class Worker:
    """A process that times the queries it is asked for, or None when it
    cannot start."""

    @classmethod
    def start(cls, command):
        try:
            worker = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True)
        except OSError:
            return None
        if worker.stdout.readline().strip() != "ready":
            worker.wait()
            return None
        return cls(worker)

    def __init__(self, worker):
        self.worker = worker

    def ask(self, line):
        """Seconds the query of the line took in the worker."""
        self.worker.stdin.write(line + "\n")
        self.worker.stdin.flush()
        elapsed, _rows = self.worker.stdout.readline().split()
        return float(elapsed)

    def close(self):
        self.worker.stdin.close()
        self.worker.wait()


class Psutil(Worker):
    """psutil in the system python3, or None when psutil is missing."""

    @classmethod
    def start(cls):
        if shutil.which(SYSTEM_PYTHON) is None:
            return None
        return super().start([SYSTEM_PYTHON, "-c", PSUTIL_WORKER])

    def net_connections(self):
        return self.ask("connections")

    def process_connections(self, pid):
        return self.ask(f"pid {pid}")


class WithoutBpf(Worker):
    """This module in a process without the capabilities that load the
    socket owner iterator, so on the pass over /proc; None unless this
    process is root and setpriv is there."""

    @classmethod
    def start(cls):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            return None
        return super().start([*WITHOUT_BPF, sys.executable, "-c", HOSTLENS_WORKER])


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def run_ss():
    subprocess.run(["ss", "-tuanp"], stdout=subprocess.DEVNULL, check=True)


def take_turns(actions, rounds):
    """The seconds of each action in each round, the actions one after the
    other in every round, after one round that warms the caches alike."""
    for action in actions.values():
        action()
    times = {name: [] for name in actions}
    for _ in range(rounds):
        for name, action in actions.items():
            times[name].append(action())
    return times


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
    times = take_turns(actions, rounds)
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


def spread(values):
    return min(values), statistics.median(values), max(values)


def crowd_member(host):
    """The last child of the busy host's process holder: a process with no
    socket, above most of the crowd."""
    holder = host.process_holder.pid
    with open(f"/proc/{holder}/task/{holder}/children") as children:
        return int(children.read().split()[-1])


def measure_busy_host(rounds, psutil, own_way):
    """Each query's times over the rounds, taken in turn, on the busy host:
    the whole tables, then one process's connections for two processes, the
    socket holder (1,000 sockets, above all 1,000 extra processes) and a
    process of the crowd that has no socket."""
    with busy_host(processes=1000, tcp_sockets=1000) as host:
        pids = {"socket holder": host.socket_holder.pid, "process without sockets":
                crowd_member(host)}
        without_bpf = WithoutBpf.start() if own_way == "iterator" else None
        try:
            actions = {
                f"get_connections() ({own_way})": lambda: timed(hostlens.get_connections),
                "ss -tuanp": lambda: timed(run_ss),
            }
            if without_bpf is not None:
                actions["get_connections() (/proc pass)"] = lambda: without_bpf.ask("connections")
            if psutil is not None:
                actions["psutil net_connections('inet')"] = psutil.net_connections
            for whose, pid in pids.items():
                actions[f"get_connection_by_pid({whose}) ({own_way})"] = \
                    lambda pid=pid: timed(lambda: hostlens.get_connection_by_pid(pid))
                if without_bpf is not None:
                    actions[f"get_connection_by_pid({whose}) (/proc pass)"] = \
                        lambda pid=pid: without_bpf.ask(f"pid {pid}")
                if psutil is not None:
                    actions[f"psutil Process({whose}).connections('inet')"] = \
                        lambda pid=pid: psutil.process_connections(pid)
            times = take_turns(actions, rounds)
            rows = len(hostlens.get_connections())
            return host, pids, rows, times
        finally:
            if without_bpf is not None:
                without_bpf.close()


def report_busy_host(host, pids, rows, times, rounds, own_way):
    print(f"\nbusy host: {host.processes} extra processes, {host.sockets} loopback TCP sockets "
          f"of both families held by pid {host.socket_holder.pid}; get_connections() sees "
          f"{rows} rows; a process without sockets: pid {pids['process without sockets']}; "
          f"{rounds} rounds")
    for name, values in times.items():
        low, middle, high = spread(values)
        print(f"  {name:<62} {middle * 1e3:8.2f} ms  (min {low * 1e3:.2f}, max {high * 1e3:.2f})")
    checks = []
    for way in (own_way, "/proc pass"):
        connections = times.get(f"get_connections() ({way})")
        if connections is None:
            continue
        target = 0.15 if way == "iterator" else None
        checks.append((f"get_connections() ({way}) / ss -tuanp", connections, times["ss -tuanp"],
                       target))
        if psutil_times := times.get("psutil net_connections('inet')"):
            checks.append((f"get_connections() ({way}) / psutil net_connections", connections,
                           psutil_times, target))
        for whose in pids:
            if psutil_times := times.get(f"psutil Process({whose}).connections('inet')"):
                checks.append((f"get_connection_by_pid({whose}) ({way}) / psutil",
                               times[f"get_connection_by_pid({whose}) ({way})"], psutil_times,
                               1.0))
    for label, ours, theirs, target in checks:
        low, middle, high = spread([a / b for a, b in zip(ours, theirs)])
        verdict = "" if target is None else (
            f" (target <= {target}x: {'met' if middle <= target else 'MISSED'})")
        print(f"  {label:<66} {middle:5.2f}x  [min {low:.2f}, max {high:.2f}]{verdict}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--parts", nargs="+", choices=["busy", "shapes"],
                        default=["busy", "shapes"])
    parser.add_argument("--sizes", type=int, nargs="+", default=[3000, 10_000])
    parser.add_argument("--shapes", nargs="+", choices=["both", "tcp4"], default=["both", "tcp4"])
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    psutil = Psutil.start()
    if psutil is None:
        print(f"psutil is not importable by {SYSTEM_PYTHON}: its comparison is skipped")
    own_way = {"iterator": "iterator", "proc": "/proc pass"}[owner_search.settle()]
    print(f"this process finds socket owners with the {own_way}")
    titles = {"both": "both families (TCP listeners, pairs and UDP in IPv4 and IPv6)",
              "tcp4": "IPv4 TCP only (listeners and pairs)"}
    try:
        if "busy" in args.parts:
            host, pids, rows, times = measure_busy_host(args.rounds, psutil, own_way)
            report_busy_host(host, pids, rows, times, args.rounds, own_way)
        for shape in args.shapes if "shapes" in args.parts else []:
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
