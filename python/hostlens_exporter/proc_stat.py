"""/proc/stat on Linux, for what the module does not give apart: the idle
time without I/O wait, the I/O wait, the time stolen by the hypervisor, and
the boot time."""

import os

PROC_STAT = "/proc/stat"
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK") if hasattr(os, "sysconf") else 100
# Positions after the "cpuN" name: user nice system idle iowait irq softirq
# steal guest guest_nice. Older kernels write fewer.
MODE_FIELDS = {"idle": 3, "iowait": 4, "steal": 7}


def available():
    return os.path.exists(PROC_STAT)


def read():
    with open(PROC_STAT, encoding="ascii") as stat:
        return stat.read()


def processor_modes(text):
    """[{mode: seconds since boot}] for each "cpuN" line (the online
    processors, in order), with the modes of MODE_FIELDS that the line has."""
    processors = []
    for line in text.splitlines():
        name, _, rest = line.partition(" ")
        if not (name.startswith("cpu") and name[3:].isdigit()):
            continue
        fields = rest.split()
        processors.append({mode: int(fields[position]) / TICKS_PER_SECOND
                           for mode, position in MODE_FIELDS.items() if position < len(fields)})
    return processors


def boot_time(text):
    """The boot time in seconds since the epoch."""
    for line in text.splitlines():
        if line.startswith("btime "):
            return int(line.split()[1])
    raise ValueError(f"{PROC_STAT} has no btime line")
