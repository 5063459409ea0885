"""Collectors of the chosen processes (see process_selection): their working
set, processor time and, with the kernel network trace, their TCP bytes."""

import math
import os
import socket
import time

import hostlens

from .exposition import MetricFamily

# Capability numbers of linux/capability.h.
CAP_SYS_ADMIN, CAP_PERFMON, CAP_BPF = 21, 38, 39
# While the trace does not count, how often to send this process a byte to
# learn whether it has started since.
RECHECK_INTERVAL = 60.0


def _labels(sample, name):
    return {"pid": str(sample.pid), "name": name}


def collect_chosen_processes(context):
    working_set = MetricFamily("hostlens_process_working_set_bytes", "gauge",
                               "Working set (resident memory) of the chosen processes.")
    cpu = MetricFamily("hostlens_process_cpu_seconds_total", "counter",
                       "User and system processor time of the chosen processes since they "
                       "started.")
    for sample, name in context.chosen_processes:
        working_set.add(sample.memory_usage, **_labels(sample, name))
        cpu.add(sample.processor_time / 1e9, **_labels(sample, name))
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


def _send_byte_to_self():
    with socket.create_server(("127.0.0.1", 0)) as server, \
            socket.create_connection(server.getsockname()) as client, \
            server.accept()[0] as accepted:
        client.sendall(b"\0")
        accepted.recv(1)


class NetworkTrace:
    """The kernel network trace's totals, which the module starts on the
    first read.

    The module does not say whether the trace runs: without it there are
    simply no totals. So it counts as running once this process's own TCP
    bytes show in them. To find out, the exporter sends itself a byte over
    loopback at start, and then at most once a minute until its bytes show
    (its answers to scrapes count as well)."""

    def __init__(self):
        self.permitted = may_trace_kernel()
        self.counting = False
        self._last_probe = -math.inf
        hostlens._get_traffic_totals()  # starts the trace

    def _sees_own_bytes(self, totals):
        self.counting = self.counting or sum(totals.get(os.getpid(), (0, 0))) > 0
        return self.counting

    def wait_until_counting(self, timeout):
        """Waits up to timeout seconds for the trace to count; False when it
        does not, at once when the capabilities are missing."""
        deadline = time.monotonic() + timeout
        while self.permitted:
            _send_byte_to_self()
            if self._sees_own_bytes(hostlens._get_traffic_totals()):
                return True
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.05)
        return False

    def totals(self):
        """{pid: (bytes sent, bytes received)} in one read, or {} while the
        trace does not count."""
        if not self.permitted:
            return {}
        totals = hostlens._get_traffic_totals()
        if self._sees_own_bytes(totals):
            return totals
        if time.monotonic() - self._last_probe >= RECHECK_INTERVAL:
            self._last_probe = time.monotonic()
            _send_byte_to_self()  # seen, if the trace counts, on a later read
        return {}


class TrafficCollector:
    """TCP bytes sent and received by the chosen processes."""

    name = "tcp_traffic"

    def __init__(self, trace):
        self._trace = trace

    def collect(self, context):
        if not self._trace.permitted:
            raise PermissionError("the kernel network trace needs root, or CAP_BPF with "
                                  "CAP_PERFMON")
        traffic = context.process_reading.traffic
        if not self._trace.counting:
            raise RuntimeError("the kernel network trace does not count (see the [ETW] lines on "
                               "standard error)")
        sent = MetricFamily("hostlens_process_tcp_sent_bytes_total", "counter",
                            "TCP payload bytes the chosen processes sent since the exporter "
                            "started.")
        received = MetricFamily("hostlens_process_tcp_received_bytes_total", "counter",
                                "TCP payload bytes the chosen processes received since the "
                                "exporter started.")
        for sample, name in context.chosen_processes:
            sent_bytes, received_bytes = traffic.get(sample.pid, (0, 0))
            sent.add(sent_bytes, **_labels(sample, name))
            received.add(received_bytes, **_labels(sample, name))
        lost = MetricFamily("hostlens_network_trace_events_lost_total", "counter",
                            "Sends and receives the kernel network trace could not count, so "
                            "the TCP byte totals are short by them.")
        lost.add(hostlens._get_network_trace_events_lost())
        return [sent, received, lost]
