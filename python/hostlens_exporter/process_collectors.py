"""Collectors of the processes with the largest working set: their memory,
processor time and, with the kernel network trace, their TCP bytes."""

import os
import socket
import time

import hostlens

from .exposition import MetricFamily
from .process_times import cpu_seconds

# Capability numbers of linux/capability.h.
CAP_SYS_ADMIN, CAP_PERFMON, CAP_BPF = 21, 38, 39


def _labels(process):
    return {"pid": str(process.pid), "name": process.name}


def collect_top_processes(context):
    working_set = MetricFamily("hostlens_process_working_set_bytes", "gauge",
                               "Working set (resident memory) of the top processes.")
    cpu = MetricFamily("hostlens_process_cpu_seconds_total", "counter",
                       "User and system processor time of the top processes since they started.")
    for process in context.top_processes:
        working_set.add(process.memory_usage, **_labels(process))
        seconds = cpu_seconds(process.pid)
        if seconds is not None:
            cpu.add(seconds, **_labels(process))
    return [working_set, cpu]


def may_trace_kernel():
    """Whether this process holds the capabilities the kernel network trace
    needs: CAP_BPF with CAP_PERFMON, or CAP_SYS_ADMIN on older kernels. True
    where capabilities cannot be read, leaving the answer to the trace."""
    try:
        with open("/proc/self/status", encoding="ascii") as status:
            effective = next(int(line.split()[1], 16) for line in status
                             if line.startswith("CapEff:"))
    except (OSError, StopIteration, ValueError):
        return True

    def has(capability):
        return bool(effective >> capability & 1)

    return has(CAP_SYS_ADMIN) or (has(CAP_BPF) and has(CAP_PERFMON))


class TrafficCollector:
    """TCP bytes sent and received by the top processes, from the kernel
    network trace that the module starts on its first traffic query.

    The module does not say whether the trace runs: without it every total
    is simply 0. So the trace counts as running once this process has seen
    its own TCP bytes counted: it sends a byte to itself over a loopback
    connection and looks at its own totals."""

    name = "tcp_traffic"

    def __init__(self):
        self._permitted = may_trace_kernel()
        self._counting = False
        hostlens.get_process_socket_stats(os.getpid())  # starts the trace

    def wait_until_counting(self, timeout):
        """Waits up to timeout seconds for the trace to count; False when it
        does not, at once when the capabilities are missing."""
        deadline = time.monotonic() + timeout
        while self._permitted and not self._sees_own_traffic():
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return self._permitted

    def _sees_own_traffic(self):
        if self._counting:
            return True
        # While the connection is open this process has an IPv4 TCP
        # connection, so its totals are on the first row.
        with socket.create_server(("127.0.0.1", 0)) as server, \
                socket.create_connection(server.getsockname()) as client, \
                server.accept()[0] as accepted:
            client.sendall(b"\0")
            accepted.recv(1)
            rows = hostlens.get_process_socket_stats(os.getpid())
        self._counting = bool(rows) and rows[0].bytes_sent > 0
        return self._counting

    def collect(self, context):
        if not self._permitted:
            raise PermissionError("the kernel network trace needs root, or CAP_BPF with "
                                  "CAP_PERFMON")
        if not self._sees_own_traffic():
            raise RuntimeError("the kernel network trace does not count (see the [ETW] lines on "
                               "standard error)")
        sent = MetricFamily("hostlens_process_tcp_sent_bytes_total", "counter",
                            "TCP payload bytes the top processes sent since the exporter started.")
        received = MetricFamily("hostlens_process_tcp_received_bytes_total", "counter",
                                "TCP payload bytes the top processes received since the exporter "
                                "started.")
        # Only a process with an IPv4 TCP connection has its totals on a
        # row; the connection table of this scrape tells which ones do.
        with_ipv4_tcp = {connection.pid for connection in context.connections
                         if connection.protocol == "tcp"}
        for process in context.top_processes:
            if process.pid not in with_ipv4_tcp:
                continue
            rows = hostlens.get_process_socket_stats(process.pid)
            if rows:
                sent.add(rows[0].bytes_sent, **_labels(process))
                received.add(rows[0].bytes_received, **_labels(process))
        lost = MetricFamily("hostlens_network_trace_events_lost_total", "counter",
                            "Sends and receives the kernel network trace could not count, so "
                            "the TCP byte totals are short by them.")
        lost.add(hostlens._get_network_trace_events_lost())
        return [sent, received, lost]

