"""The sections of the host report, as lines of at most REPORT_WIDTH
columns, from figures already read."""

from .table import Column, table
from .text import (REPORT_WIDTH, bar, df_size, human_bytes, plural, processor_time, seconds_text,
                   use_percent)

# Pids go up to 4,194,304 on Linux: tables with pids line up whatever theirs.
PID = Column("pid", 10, ">", narrowest=7)

# The TCP states in the order a reader looks for them.
TCP_STATES = ("ESTABLISHED", "LISTEN", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
              "TIME_WAIT", "CLOSE_WAIT", "LAST_ACK", "CLOSING", "CLOSED", "UNKNOWN")

PROCESS_COLUMNS = (PID, Column("processor", 9, ">"),
                   Column("working set", 11, ">"), Column("time", 10, ">"), Column("name", 80))


def section(title):
    return ["", title, "-" * len(title)]


def _load_lines(loads):
    """The load of each processor, as many to a line as fit: with a bar for
    up to 32 processors, as bare figures beyond."""
    label = len(f"cpu{len(loads) - 1}") + 1
    bar_width = 52 if len(loads) <= 8 else 20
    cells = [f"{'cpu' + str(index):<{label}}" +
             (f"{bar(load, bar_width)} " if len(loads) <= 32 else "") + f"{load:5.1f} %"
             for index, load in enumerate(loads)]
    gap = "    "
    per_line = max(1, (REPORT_WIDTH - 2 + len(gap)) // (len(cells[0]) + len(gap)))
    return ["  " + gap.join(cells[start:start + per_line])
            for start in range(0, len(cells), per_line)]


def processor_lines(cpu, loads, interval, load_average):
    lines = section("Processor")
    # A brand string has at most 48 characters, a vendor 12.
    lines.append(f"{cpu.model_name or 'unnamed processor'} ({cpu.vendor})")
    lines.append(f"{plural(cpu.physical_cores, 'core')}, "
                 f"{plural(cpu.logical_cores, 'logical processor')}")
    if load_average is not None:
        lines.append("Load average: {:.2f} {:.2f} {:.2f} (1, 5 and 15 minutes)"
                     .format(*load_average))
    if not loads:
        return lines + ["The load of each processor could not be read."]
    lines.append(f"Load of each processor over {seconds_text(interval)}:")
    return lines + _load_lines(loads)


def memory_lines(memory, swap):
    lines = section("Memory")
    lines.append(f"Physical  {human_bytes(memory.used)} used of {human_bytes(memory.total)} "
                 f"({memory.usage_percent:.0f} %), {human_bytes(memory.available)} available")
    if swap is not None:
        if swap.total == 0:
            lines.append("Swap      none")
        else:
            lines.append(f"Swap      {human_bytes(swap.used)} used of {human_bytes(swap.total)} "
                         f"({swap.used * 100 / swap.total:.0f} %), "
                         f"{human_bytes(swap.free)} free")
    return lines


def volume_lines(disks):
    """The volumes as df -h shows them: Use% is used / (used + available),
    rounded up, so that a volume full to its reserved blocks shows 100%."""
    lines = section("Volumes")
    rows = []
    for disk in sorted(disks, key=lambda disk: disk.mount_point):
        percent = use_percent(disk.used_bytes, disk.available_bytes)
        rows.append((disk.fs_type, df_size(disk.total_bytes), df_size(disk.used_bytes),
                     df_size(disk.available_bytes), "-" if percent is None else f"{percent}%",
                     disk.mount_point))
    columns = (Column("Type", 12), Column("Size", 5, ">"), Column("Used", 5, ">"),
               Column("Avail", 5, ">"), Column("Use%", 4, ">"), Column("Mounted on", 80))
    return lines + (table(columns, rows) if rows else ["none"])


def _process_rows(uses, names):
    return [(use.pid, f"{use.processor_share:.1f} %", human_bytes(use.memory_usage),
             processor_time(use.processor_time), names(use.pid)) for use in uses]


def process_lines(count, busiest, largest, interval, names):
    lines = section("Processes")
    lines.append(f"{count:,} processes; the {len(busiest):,} busiest over "
                 f"{seconds_text(interval)} (processor: % of one processor):")
    lines += table(PROCESS_COLUMNS, _process_rows(busiest, names))
    lines.append("")
    lines.append(f"{count:,} processes; the {len(largest):,} with the largest working set:")
    lines += table(PROCESS_COLUMNS, _process_rows(largest, names))
    return lines


def socket_lines(counts):
    """counts: {(protocol, state): count} as _get_socket_counts() gives it."""
    lines = section("Sockets")
    rows = []
    for state in TCP_STATES:
        ipv4, ipv6 = counts.get(("tcp", state), 0), counts.get(("tcp6", state), 0)
        if ipv4 or ipv6:
            rows.append((f"TCP {state}", ipv4, ipv6, ipv4 + ipv6))
    udp4, udp6 = counts.get(("udp", "UNKNOWN"), 0), counts.get(("udp6", "UNKNOWN"), 0)
    rows.append(("UDP", udp4, udp6, udp4 + udp6))
    all4 = sum(count for (protocol, _), count in counts.items() if not protocol.endswith("6"))
    all6 = sum(count for (protocol, _), count in counts.items() if protocol.endswith("6"))
    rows.append(("all", all4, all6, all4 + all6))
    columns = (Column("", 16), Column("IPv4", 9, ">"), Column("IPv6", 9, ">"),
               Column("total", 9, ">"))
    formatted = [(name, *(f"{count:,}" for count in figures)) for name, *figures in rows]
    return lines + table(columns, formatted)


def _port(address):
    port = address.rpartition(":")[2]
    return int(port) if port.isdigit() else 0


def listening_lines(listening, names):
    lines = section(f"Listening TCP endpoints ({len(listening):,})")
    if not listening:
        return lines + ["none"]
    ordered = sorted(listening, key=lambda c: (_port(c.local_addr), c.protocol, c.local_addr))
    rows = [(c.protocol, c.local_addr, c.pid or "-", names(c.pid) if c.pid else "-")
            for c in ordered]
    columns = (Column("protocol", 8), Column("local address", 47), PID, Column("process", 80))
    return lines + table(columns, rows)


def traffic_lines(elapsed, moved, top, names, events_lost):
    lines = section("TCP traffic")
    shown = f", the {top} busiest" if len(moved) > top else ""
    lines.append(f"TCP bytes by process over the {seconds_text(elapsed)} of this report{shown}:")
    if moved:
        columns = (PID, Column("sent", 12, ">"), Column("received", 12, ">"), Column("name", 80))
        lines += table(columns, [(entry.pid, human_bytes(entry.sent),
                                  human_bytes(entry.received), names(entry.pid))
                                 for entry in moved[:top]])
    else:
        lines.append("none")
    # Anything but 0 means the figures above are short.
    lines.append(f"Sends and receives the trace could not count: {events_lost:,}")
    return lines


def traffic_refused_lines():
    return section("TCP traffic") + [
        "The kernel network trace needs root: run the report as root to see the traffic."]
