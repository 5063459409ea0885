"""Collectors of the host-wide figures: processor time, memory, file
systems, the process count and the socket counts."""

import collections

import hostlens

from .exposition import MetricFamily

CPU_MODES = ("user", "system", "idle")
TCP_STATES = ("ESTABLISHED", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
              "CLOSED", "CLOSE_WAIT", "LAST_ACK", "LISTEN", "CLOSING")
# Every combination is reported, 0 included, so that a series does not
# vanish when its count drops to nothing; UDP sockets have no state.
SOCKET_KINDS = ([(protocol, state) for protocol in ("tcp", "tcp6") for state in TCP_STATES]
                + [("udp", "UNKNOWN"), ("udp6", "UNKNOWN")])


def collect_cpu(context):
    seconds = MetricFamily("hostlens_cpu_seconds_total", "counter",
                           "Processor time since boot by logical processor and mode.")
    for index, times in enumerate(hostlens.py_get_cpu_times()):
        for mode in CPU_MODES:
            seconds.add(getattr(times, mode) / 1000, cpu=str(index), mode=mode)
    return [seconds]


def collect_memory(context):
    memory = hostlens.py_get_memory_info()
    total = MetricFamily("hostlens_memory_total_bytes", "gauge", "Physical memory.")
    total.add(memory.total)
    available = MetricFamily("hostlens_memory_available_bytes", "gauge",
                             "Memory available to programs without swapping.")
    available.add(memory.available)
    return [total, available]


def collect_filesystems(context):
    # A mount point mounted over again is listed twice; the later mount is
    # the one in use.
    disks = {disk.mount_point: disk for disk in hostlens.py_get_disks()}
    size = MetricFamily("hostlens_filesystem_size_bytes", "gauge", "Size of the file system.")
    free = MetricFamily("hostlens_filesystem_free_bytes", "gauge",
                        "Free space, the blocks reserved for root included.")
    available = MetricFamily("hostlens_filesystem_available_bytes", "gauge",
                             "Free space an ordinary user may use.")
    for mount_point, disk in disks.items():
        labels = {"mountpoint": mount_point, "fstype": disk.fs_type}
        size.add(disk.total_bytes, **labels)
        free.add(disk.total_bytes - disk.used_bytes, **labels)
        available.add(disk.available_bytes, **labels)
    return [size, free, available]


def collect_process_count(context):
    count = MetricFamily("hostlens_processes", "gauge", "Processes on the host.")
    count.add(len(context.processes))
    return [count]


def collect_sockets(context):
    counts = collections.Counter((c.protocol, c.state) for c in context.connections)
    sockets = MetricFamily("hostlens_sockets", "gauge",
                           "TCP and UDP endpoints by protocol and TCP state (UNKNOWN for UDP).")
    for protocol, state in SOCKET_KINDS + sorted(set(counts) - set(SOCKET_KINDS)):
        sockets.add(counts[protocol, state], protocol=protocol, state=state)
    return [sockets]

