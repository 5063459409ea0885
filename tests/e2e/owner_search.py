"""Which way the module finds the owners of sockets in this process, as the
process itself can see it: the BPF iterator once it has loaded (a bpf link
over the task_file target among the process's descriptors), or the pass
over /proc/*/fd. The module chooses by itself: the iterator needs CAP_BPF
and CAP_PERFMON (or CAP_SYS_ADMIN) to load, and serves only a caller that
could read every process's descriptors anyway. tests/CMakeLists.txt runs the
socket suites once as root and once without those capabilities, so that
both ways answer the same tests."""

import os
import time

import hostlens

CAP_DAC_OVERRIDE = 1
CAP_DAC_READ_SEARCH = 2
CAP_SYS_PTRACE = 19
CAP_SYS_ADMIN = 21
CAP_PERFMON = 38
CAP_BPF = 39


def effective_capabilities():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("CapEff:"):
                return int(line.split()[1], 16)
    return 0


def iterator_may_serve():
    """Whether this process may load the iterator and have it serve."""
    caps = effective_capabilities()

    def has(capability):
        return bool(caps >> capability & 1)

    may_load = has(CAP_SYS_ADMIN) or (has(CAP_BPF) and has(CAP_PERFMON))
    reads_every_process = has(CAP_SYS_PTRACE) and (has(CAP_DAC_READ_SEARCH) or
                                                   has(CAP_DAC_OVERRIDE))
    return may_load and reads_every_process and os.path.exists("/sys/kernel/btf/vmlinux")


def iterator_loaded():
    """Whether the module holds the link of its socket owner iterator."""
    for fd in os.listdir("/proc/self/fdinfo"):
        try:
            with open(f"/proc/self/fdinfo/{fd}") as info:
                if "target_name:\ttask_file" in info.read():
                    return True
        except OSError:
            pass
    return False


def settle(timeout=20.0):
    """"iterator" once the module has loaded it, where it may; "proc" where
    it may not. The first query that looks for owners starts the load and
    takes the /proc pass meanwhile."""
    if not iterator_may_serve():
        hostlens.get_connections()
        return "proc"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        hostlens.get_connections()
        if iterator_loaded():
            return "iterator"
        time.sleep(0.05)
    raise AssertionError("the socket owner iterator did not load")
