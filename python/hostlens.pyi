"""hostlens: describe the host from Python.

Processes, processor, memory, volumes, directory entries, TCP and UDP
endpoint tables, socket queues, per-process TCP traffic, background trackers
and a one-call host snapshot. Every call reads the host afresh and returns
new, immutable objects. See docs/api.md for what each call raises and when.
"""

from collections.abc import Callable
from typing import Literal, SupportsIndex, TypeAlias, TypedDict, final, type_check_only

__all__ = [
    "PySystemSummary",
    "PyMemoryInfo",
    "PyCpuInfo",
    "PyDiskInfo",
    "PySocketStateSummary",
    "PySocketConnection",
    "PyProcessInfo",
    "PyDirEntry",
    "PyChildProcessEvent",
    "PyProcessTracker",
    "PyCpuTimes",
    "PyDiskIoStats",
    "PyProcessIoInfo",
    "PySocketStats",
    "PySocketQueueInfo",
    "PySocketConnectionEvent",
    "PyProcessSocketTracker",
    "PyProcessQueueTracker",
    "py_get_cpu_usage",
    "py_get_cpu_info",
    "py_get_cpu_times",
    "py_get_memory_info",
    "py_get_disks",
    "py_get_disk_io_stats",
    "py_get_socket_summary",
    "get_connections",
    "get_tcp_connections",
    "get_udp_sockets",
    "get_processes",
    "get_process_count",
    "get_process_by_pid",
    "get_process_io",
    "get_process_cpu_usage",
    "get_process_socket_stats",
    "get_process_socket_queues",
    "get_connection_by_pid",
    "get_connection_by_inode",
    "get_connection_by_local_addr",
    "get_connection_by_remote_addr",
    "get_connection_by_state",
    "list_dir",
    "kill_process",
    "start_tracking_children",
    "start_tracking_sockets",
    "start_tracking_queues",
]

_Protocol: TypeAlias = Literal["tcp", "tcp6", "udp", "udp6"]
_TcpState: TypeAlias = Literal[
    "ESTABLISHED",
    "SYN_SENT",
    "SYN_RECV",
    "FIN_WAIT1",
    "FIN_WAIT2",
    "TIME_WAIT",
    "CLOSED",
    "CLOSE_WAIT",
    "LAST_ACK",
    "LISTEN",
    "CLOSING",
    "UNKNOWN",
]
_ProcessStatus: TypeAlias = Literal["Running", "Sleeping", "Stopped", "Zombie", "Idle", "Unknown"]

# Process ids and inodes: an int, or any object with __index__ (bool included).
# Durations: milliseconds, or None for 500 ms.
_Duration: TypeAlias = SupportsIndex | None

@type_check_only
class ChildProcessEventDict(TypedDict):
    """What the callback of start_tracking_children receives, once per descendant."""

    pid: int
    ppid: int
    name: str
    cmdline: list[str]
    exe_path: str
    start_time: int

@type_check_only
class SocketConnectionEventDict(TypedDict):
    """What the callback of start_tracking_sockets receives, once per socket record."""

    protocol: _Protocol
    local_addr: str
    remote_addr: str
    """Empty when the socket has no remote endpoint."""
    state: _TcpState
    pid: int
    inode: int

@final
class PySystemSummary:
    """The host gathered in one constructor call; answers from what it gathered."""

    def __init__(self, sample_duration: _Duration) -> None:
        """Gathers memory, processor, volumes, sockets, processes and the load of
        each processor over sample_duration milliseconds (None: 500)."""

    @property
    def memory(self) -> PyMemoryInfo: ...
    @property
    def cpu(self) -> PyCpuInfo: ...
    @property
    def disks(self) -> list[PyDiskInfo]: ...
    @property
    def socket_summary(self) -> PySocketStateSummary: ...
    @property
    def connections(self) -> list[PySocketConnection]: ...
    @property
    def process_count(self) -> int: ...
    @property
    def processes(self) -> list[PyProcessInfo]: ...
    @property
    def cpu_usage(self) -> list[float]: ...
    def get_connections(self) -> list[PySocketConnection]: ...
    def get_processes(self) -> list[PyProcessInfo]: ...
    def get_process_count(self) -> int: ...
    def get_process_by_pid(self, pid: SupportsIndex) -> PyProcessInfo | None: ...
    def get_connection_by_pid(self, pid: SupportsIndex) -> PySocketConnection | None: ...
    def get_connection_by_inode(self, inode: SupportsIndex) -> PySocketConnection | None: ...
    def get_connection_by_local_addr(self, local_addr: str) -> PySocketConnection | None:
        """Compares the stored address text exactly; nothing is parsed."""

    def get_connection_by_remote_addr(self, remote_addr: str) -> PySocketConnection | None:
        """Compares the stored address text exactly; nothing is parsed."""

    def get_connection_by_state(self, state: str) -> list[PySocketConnection]:
        """Compares the stored state name exactly (case-sensitive)."""

    def get_cpu_usage(self) -> list[float]: ...
    def get_cpu_info(self) -> PyCpuInfo: ...
    def get_memory_info(self) -> PyMemoryInfo: ...
    def get_disks(self) -> list[PyDiskInfo]: ...
    def get_socket_summary(self) -> PySocketStateSummary: ...

@final
class PyMemoryInfo:
    """Physical memory, in bytes."""

    @property
    def total(self) -> int: ...
    @property
    def available(self) -> int: ...
    @property
    def used(self) -> int: ...
    @property
    def free(self) -> int: ...
    @property
    def usage_percent(self) -> float: ...

@final
class PyCpuInfo:
    @property
    def physical_cores(self) -> int: ...
    @property
    def logical_cores(self) -> int: ...
    @property
    def model_name(self) -> str: ...
    @property
    def vendor(self) -> str: ...
    @property
    def frequency_mhz(self) -> int:
        """Always 0."""

@final
class PyDiskInfo:
    """One local fixed or removable volume; sizes in bytes."""

    @property
    def device(self) -> str: ...
    @property
    def mount_point(self) -> str: ...
    @property
    def fs_type(self) -> str: ...
    @property
    def total_bytes(self) -> int: ...
    @property
    def used_bytes(self) -> int: ...
    @property
    def available_bytes(self) -> int: ...
    @property
    def usage_percent(self) -> float: ...

@final
class PySocketStateSummary:
    """Counts of sockets; total counts every TCP and UDP endpoint."""

    @property
    def total(self) -> int: ...
    @property
    def established(self) -> int: ...
    @property
    def listen(self) -> int: ...
    @property
    def time_wait(self) -> int: ...
    @property
    def close_wait(self) -> int: ...

@final
class PySocketConnection:
    """One row of the TCP or UDP table."""

    @property
    def protocol(self) -> _Protocol: ...
    @property
    def local_addr(self) -> str: ...
    @property
    def remote_addr(self) -> str:
        """127.0.0.1:0 when the socket has no remote endpoint."""

    @property
    def state(self) -> _TcpState: ...
    @property
    def pid(self) -> int: ...
    @property
    def inode(self) -> int: ...

@final
class PyProcessInfo:
    @property
    def pid(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def command(self) -> str: ...
    @property
    def status(self) -> _ProcessStatus: ...
    @property
    def memory_usage(self) -> int:
        """The working set (resident memory) in bytes."""

@final
class PyDirEntry:
    @property
    def name(self) -> str: ...
    @property
    def path(self) -> str: ...
    @property
    def is_dir(self) -> bool: ...
    @property
    def size(self) -> int: ...

@final
class PyChildProcessEvent:
    @property
    def pid(self) -> int: ...
    @property
    def ppid(self) -> int: ...
    @property
    def name(self) -> str: ...
    @property
    def cmdline(self) -> list[str]: ...
    @property
    def exe_path(self) -> str: ...
    @property
    def start_time(self) -> int: ...

@final
class PyProcessTracker:
    """The handle of start_tracking_children."""

    def stop(self) -> None: ...

@final
class PyCpuTimes:
    @property
    def user(self) -> int: ...
    @property
    def system(self) -> int: ...
    @property
    def idle(self) -> int: ...
    @property
    def nice(self) -> int: ...
    @property
    def iowait(self) -> int: ...

@final
class PyDiskIoStats:
    """Operations and bytes of one physical disk, as the system counts them
    (on Linux: since boot)."""

    @property
    def device(self) -> str: ...
    @property
    def reads(self) -> int: ...
    @property
    def writes(self) -> int: ...
    @property
    def bytes_read(self) -> int: ...
    @property
    def bytes_written(self) -> int: ...
    @property
    def read_time_ms(self) -> int: ...
    @property
    def write_time_ms(self) -> int: ...

@final
class PyProcessIoInfo:
    @property
    def pid(self) -> int: ...
    @property
    def read_bytes(self) -> int: ...
    @property
    def write_bytes(self) -> int: ...
    @property
    def read_chars(self) -> int: ...
    @property
    def write_chars(self) -> int: ...
    @property
    def read_ops(self) -> int: ...
    @property
    def write_ops(self) -> int: ...

@final
class PySocketStats:
    """One IPv4 TCP connection of a process; the process's traffic totals are
    on the first record of a list, 0 on the others."""

    @property
    def pid(self) -> int: ...
    @property
    def fd(self) -> int: ...
    @property
    def protocol(self) -> Literal["tcp"]: ...
    @property
    def local_addr(self) -> str: ...
    @property
    def remote_addr(self) -> str:
        """Empty when the socket has no remote endpoint."""

    @property
    def bytes_sent(self) -> int: ...
    @property
    def bytes_received(self) -> int: ...

@final
class PySocketQueueInfo:
    """The send and receive queues of one IPv4 TCP connection, in bytes."""

    @property
    def pid(self) -> int: ...
    @property
    def fd(self) -> int: ...
    @property
    def protocol(self) -> Literal["tcp"]: ...
    @property
    def local_addr(self) -> str: ...
    @property
    def remote_addr(self) -> str:
        """Empty when the socket has no remote endpoint."""

    @property
    def state(self) -> _TcpState: ...
    @property
    def recv_queue_bytes(self) -> int: ...
    @property
    def recv_queue_hiwat(self) -> int: ...
    @property
    def send_queue_bytes(self) -> int: ...
    @property
    def send_queue_hiwat(self) -> int: ...

@final
class PySocketConnectionEvent:
    @property
    def protocol(self) -> _Protocol: ...
    @property
    def local_addr(self) -> str: ...
    @property
    def remote_addr(self) -> str: ...
    @property
    def state(self) -> _TcpState: ...
    @property
    def pid(self) -> int: ...
    @property
    def inode(self) -> int: ...

@final
class PyProcessSocketTracker:
    """The handle of start_tracking_sockets."""

    def stop(self) -> None: ...

@final
class PyProcessQueueTracker:
    """The handle of start_tracking_queues."""

    def stop(self) -> None: ...

def py_get_cpu_usage(sample_duration: _Duration) -> list[float]:
    """The load of each processor, in percent, over sample_duration ms (None: 500)."""

def py_get_cpu_info() -> PyCpuInfo: ...
def py_get_cpu_times() -> list[PyCpuTimes]: ...
def py_get_memory_info() -> PyMemoryInfo: ...
def py_get_disks() -> list[PyDiskInfo]: ...
def py_get_disk_io_stats() -> list[PyDiskIoStats]:
    """Per-disk counters, read after a pause of one second that the call always
    takes; on Linux they count since boot, not over that second."""

def py_get_socket_summary() -> PySocketStateSummary: ...
def get_connections() -> list[PySocketConnection]: ...
def get_tcp_connections() -> list[PySocketConnection]: ...
def get_udp_sockets() -> list[PySocketConnection]: ...
def get_processes() -> list[PyProcessInfo]: ...
def get_process_count() -> int: ...
def get_process_by_pid(pid: SupportsIndex) -> PyProcessInfo | None: ...
def get_process_io(pid: SupportsIndex) -> PyProcessIoInfo:
    """Raises RuntimeError when the process cannot be opened or read."""

def get_process_cpu_usage(pid: SupportsIndex, sample_duration: _Duration) -> float:
    """Percent of one processor over sample_duration ms (None: 500); may exceed 100.
    Raises RuntimeError when the process cannot be opened or read."""

def get_process_socket_stats(pid: SupportsIndex) -> list[PySocketStats]: ...
def get_process_socket_queues(pid: SupportsIndex) -> list[PySocketQueueInfo]: ...
def get_connection_by_pid(pid: SupportsIndex) -> PySocketConnection | None: ...
def get_connection_by_inode(inode: SupportsIndex) -> PySocketConnection | None: ...
def get_connection_by_local_addr(local_addr: str) -> PySocketConnection | None:
    """local_addr like 127.0.0.1:80 or [::1]:80; raises ValueError when it does not parse."""

def get_connection_by_remote_addr(remote_addr: str) -> PySocketConnection | None:
    """remote_addr like 127.0.0.1:80 or [::1]:80; raises ValueError when it does not parse."""

def get_connection_by_state(state: str) -> list[PySocketConnection]:
    """state is a TCP state name in any letter case; raises ValueError for an unknown one."""

def list_dir(path: str) -> list[PyDirEntry]:
    """Directories first, then files, each sorted by name; raises OSError on failure."""

def kill_process(pid: SupportsIndex) -> None:
    """Raises RuntimeError when the process cannot be terminated."""

def start_tracking_children(
    pid: SupportsIndex, callback: Callable[[ChildProcessEventDict], object]
) -> PyProcessTracker:
    """Calls callback once for each descendant of pid, from a background thread."""

def start_tracking_sockets(
    pid: SupportsIndex, callback: Callable[[SocketConnectionEventDict], object]
) -> PyProcessSocketTracker:
    """Calls callback once for each distinct socket record of pid, from a background thread."""

def start_tracking_queues(
    pid: SupportsIndex, callback: Callable[[list[PySocketQueueInfo]], object]
) -> PyProcessQueueTracker:
    """Calls callback with the queues of pid's IPv4 TCP connections every 500 ms."""

# What hostlens-report and hostlens-exporter read beyond the public functions;
# not part of the module's interface, and may change with any release.

def _get_process_samples() -> list[tuple[int, int, int, int, int]]:
    """(pid, ppid, memory_usage, processor_time_ns, start_time) of every listed process."""

def _get_traffic_totals() -> dict[int, tuple[int, int]]:
    """{pid: (bytes_sent, bytes_received)} counted by the kernel network trace."""

def _get_socket_counts() -> dict[tuple[_Protocol, _TcpState], int]:
    """{(protocol, state): count} of every TCP and UDP endpoint, UDP in state UNKNOWN."""

def _get_network_trace_events_lost() -> int:
    """Sends and receives the kernel network trace saw but could not count."""
