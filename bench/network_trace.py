"""Cost of the kernel network trace on loopback TCP throughput.

Runs the same loopback bulk transfer (hostlens_loopback_transfer) with and
without the trace, alternating, in one run: many small writes, then large
writes. Besides the throughput ratio, it gives the ratio of the processor
time the transfers took (the trace's consumer included), which other load
on a shared host disturbs less. The trace runs in a helper (hostlens_trace_running) that starts it
exactly as the module's first get_process_socket_stats call does and that
reports the totals it counted, which must equal what was sent. Prints the
median throughput of each and their ratio (target: at least 0.95). Needs
root. Usage: tools/bench-network [--rounds N].
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

WORKLOADS = [
    ("64-byte writes", 64, 40_000_000),
    ("1 MiB writes", 1 << 20, 4_000_000_000),
]


class RunningTrace:
    """The helper process while its trace runs; the trace ends with it."""

    def __init__(self, helper):
        self.process = subprocess.Popen([helper], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        for line in self.process.stderr:
            if line.startswith("[ETW] Processing events..."):
                break
            if "failed to start" in line:
                raise SystemExit(f"the trace did not start: {line.strip()}")
        else:
            raise SystemExit("the trace helper ended before its trace ran")

    def totals(self, pid):
        self.process.stdin.write(f"{pid}\n")
        self.process.stdin.flush()
        sent, received = self.process.stdout.readline().split()
        return int(sent), int(received)

    def settled_totals(self, pid, expected):
        """The totals once they reach the expected ones, or after a second:
        the trace delivers what it has seen every few milliseconds."""
        deadline = time.monotonic() + 1.0
        while (totals := self.totals(pid)) != expected and time.monotonic() < deadline:
            time.sleep(0.01)
        return totals

    def cpu_seconds(self):
        fields = open(f"/proc/{self.process.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


def transfer(tool, write_size, total):
    """The transfer's pid, its throughput and the processor time it took
    (both of its threads, the kernel's work for its sockets included)."""
    process = subprocess.Popen([tool, str(write_size), str(total)], stdout=subprocess.PIPE,
                               text=True)
    output = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"transfer failed with {process.returncode}")
    return process.pid, float(output), usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("the kernel network trace needs root")
    tool = os.path.join(args.build, "bench", "hostlens_loopback_transfer")
    helper = os.path.join(args.build, "bench", "hostlens_trace_running")

    for name, write_size, total in WORKLOADS:
        without, traced, consumer_cpu, cpu_without, cpu_traced = [], [], [], [], []
        for _ in range(args.rounds):
            _, throughput, cpu = transfer(tool, write_size, total)
            without.append(throughput)
            cpu_without.append(cpu)
            trace = RunningTrace(helper)
            try:
                cpu_before = trace.cpu_seconds()
                pid, throughput, cpu = transfer(tool, write_size, total)
                consumer = trace.cpu_seconds() - cpu_before
                traced.append(throughput)
                consumer_cpu.append(consumer / (total / throughput))
                cpu_traced.append(cpu + consumer)
                counted = trace.settled_totals(pid, (total, total))
            finally:
                trace.stop()
            if counted != (total, total):
                print(f"  the trace counted {counted} for {total} bytes each way", file=sys.stderr)
        plain, with_trace = statistics.median(without), statistics.median(traced)
        print(f"{name} ({total / 1e6:.0f} MB, {args.rounds} rounds each, medians):")
        print(f"  without the trace: {plain / 1e6:9.1f} MB/s")
        print(f"  with the trace:    {with_trace / 1e6:9.1f} MB/s")
        print(f"  ratio:             {with_trace / plain:9.3f}")
        print(f"  trace consumer:    {statistics.median(consumer_cpu) * 100:9.1f} % of a core")
        # Processor time is less at the mercy of other load on the host than
        # elapsed time: the same ratio, from the processor time per transfer.
        print(f"  processor time:    {statistics.median(cpu_without):9.2f} s without, "
              f"{statistics.median(cpu_traced):.2f} s with the trace (consumer included), "
              f"ratio {statistics.median(cpu_without) / statistics.median(cpu_traced):.3f}")


if __name__ == "__main__":
    main()
