"""Collectors of the host-wide figures: processor time, memory, file
systems, the process count and the socket counts."""

import hostlens

from . import proc_stat
from .exposition import MetricFamily
from .mounts import read_mount_sources

TCP_STATES = ("ESTABLISHED", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
              "CLOSED", "CLOSE_WAIT", "LAST_ACK", "LISTEN", "CLOSING", "UNKNOWN")
# Every combination is reported, 0 included, so that a series does not
# vanish when its count drops to nothing; UDP sockets have no state.
SOCKET_KINDS = ([(protocol, state) for protocol in ("tcp", "tcp6") for state in TCP_STATES]
                + [("udp", "UNKNOWN"), ("udp6", "UNKNOWN")])


# Decided once: the modes served must not change from scrape to scrape.
_LINUX_MODES = proc_stat.available()


def processor_modes(module_times, linux_modes):
    """[{mode: seconds}] of each processor: user and system from the module
    and, on Linux, idle, iowait and steal from /proc/stat (the module's idle
    time includes the I/O wait, which would then count twice), else the
    module's idle."""
    if linux_modes is not None and len(linux_modes) != len(module_times):
        raise RuntimeError("processors went online or offline during the scrape")
    modes = []
    for index, times in enumerate(module_times):
        own = {"user": times.user / 1000, "system": times.system / 1000}
        modes.append(own | (linux_modes[index] if linux_modes is not None
                            else {"idle": times.idle / 1000}))
    return modes


def collect_cpu(context):
    module_times = hostlens.py_get_cpu_times()
    linux_modes = proc_stat.processor_modes(proc_stat.read()) if _LINUX_MODES else None
    seconds = MetricFamily("hostlens_cpu_seconds_total", "counter",
                           "Processor time since boot by logical processor and mode.")
    for index, modes in enumerate(processor_modes(module_times, linux_modes)):
        for mode, value in modes.items():
            seconds.add(value, cpu=str(index), mode=mode)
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
    # The module names a volume by its mount point; on Linux, the mount
    # table has the device.
    sources = read_mount_sources()
    size = MetricFamily("hostlens_filesystem_size_bytes", "gauge", "Size of the file system.")
    free = MetricFamily("hostlens_filesystem_free_bytes", "gauge",
                        "Free space, the blocks reserved for root included.")
    available = MetricFamily("hostlens_filesystem_available_bytes", "gauge",
                             "Free space an ordinary user may use.")
    for mount_point, disk in disks.items():
        labels = {"device": sources.get(mount_point, disk.device), "mountpoint": mount_point,
                  "fstype": disk.fs_type}
        size.add(disk.total_bytes, **labels)
        free.add(disk.total_bytes - disk.used_bytes, **labels)
        available.add(disk.available_bytes, **labels)
    return [size, free, available]


def collect_process_count(context):
    count = MetricFamily("hostlens_processes", "gauge", "Processes on the host.")
    count.add(len(context.process_reading.samples))
    return [count]


def collect_sockets(context):
    counts = hostlens._get_socket_counts()
    sockets = MetricFamily("hostlens_sockets", "gauge",
                           "TCP and UDP endpoints by protocol and TCP state (UNKNOWN for UDP).")
    for protocol, state in SOCKET_KINDS + sorted(set(counts) - set(SOCKET_KINDS)):
        sockets.add(counts.get((protocol, state), 0), protocol=protocol, state=state)
    return [sockets]

