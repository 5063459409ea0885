"""Cost of the kernel network trace on loopback TCP throughput.

Runs the same loopback bulk transfers (hostlens_loopback_transfer) with and
without the trace, in one run: 64-byte writes over IPv4, over IPv6, and two
such transfers at once (four busy threads on the host's processors), then
1 MiB writes. Each round runs the workload once without and once with the
trace, in alternating order, so that load from elsewhere on the host falls
on both alike; the ratio of the two throughputs is taken per round.

The trace runs in a helper (hostlens_trace_running) that starts it exactly
as the module's first get_process_socket_stats call does and that reports
the totals it counted. Printed per traced run: the bytes counted against
those sent, each way, which must be equal, and the processor time of the
trace's consumer thread, as a share of one processor. Printed per workload: the median throughputs, the median
of the per-round ratios (target at 64-byte writes: at least 0.97), the
consumer's median share of one processor (target: at most 1 %), and the
processor time the transfers took with and without the trace. Last, the
trace program's own time per send or receive, as the kernel times it, and
its share of a transfer's processor time: on a loaded host, where the
throughput of single runs varies widely, the steadier figure. With
--copies, only that figure, with one, two and four processes each running
a trace of its own: each copy runs on every send of the host. Needs root.
Usage: tools/bench network [--rounds N] [--copies].
"""

import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import time

# name, write size, bytes per transfer, family, transfers at once
WORKLOADS = [
    ("64-byte writes, IPv4", 64, 20_000_000, "ipv4", 1),
    ("64-byte writes, IPv6", 64, 20_000_000, "ipv6", 1),
    ("64-byte writes, two IPv4 transfers at once", 64, 10_000_000, "ipv4", 2),
    ("1 MiB writes, IPv4", 1 << 20, 2_000_000_000, "ipv4", 1),
]


# The bpf system call (x86-64) and its command that has the kernel time every
# BPF program run for as long as the descriptor it returns stays open.
SYS_BPF = 321
BPF_ENABLE_STATS = 32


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
        """The totals once they reach the expected ones, or after two
        seconds: the trace takes its counts every 100 ms or so."""
        deadline = time.monotonic() + 2.0
        while (totals := self.totals(pid)) != expected and time.monotonic() < deadline:
            time.sleep(0.01)
        return totals

    def consumer_seconds(self):
        """The processor time of the trace's thread so far, to the
        nanosecond (the scheduler's own account of it)."""
        tasks = f"/proc/{self.process.pid}/task"
        for task in os.listdir(tasks):
            with open(f"{tasks}/{task}/comm") as comm:
                if comm.read().strip() != "etw-net-trace":
                    continue
            with open(f"{tasks}/{task}/schedstat") as schedstat:
                return int(schedstat.read().split()[0]) / 1e9
        raise SystemExit("the trace helper has no trace thread")

    def stop(self):
        self.process.stdin.close()
        self.process.wait()


class Run:
    """One run of a workload: its transfers' pids, their summed throughput,
    the processor time they took, and the elapsed time."""

    def __init__(self, tool, write_size, total, family, count):
        started = time.monotonic()
        processes = [subprocess.Popen([tool, str(write_size), str(total), family],
                                      stdout=subprocess.PIPE, text=True) for _ in range(count)]
        self.pids, self.throughput, self.cpu = [], 0.0, 0.0
        for process in processes:
            output = process.stdout.read()
            _, status, usage = os.wait4(process.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                raise SystemExit(f"transfer failed with {os.waitstatus_to_exitcode(status)}")
            self.pids.append(process.pid)
            self.throughput += float(output)
            self.cpu += usage.ru_utime + usage.ru_stime
        self.elapsed = time.monotonic() - started


def traced_run(tool, helper, workload):
    """A run with the trace; also the consumer's share of a processor and
    the totals the trace counted for each transfer."""
    _, write_size, total, family, count = workload
    trace = RunningTrace(helper)
    try:
        cpu_before = trace.consumer_seconds()
        run = Run(tool, write_size, total, family, count)
        consumer = (trace.consumer_seconds() - cpu_before) / run.elapsed
        counted = [trace.settled_totals(pid, (total, total)) for pid in run.pids]
    finally:
        trace.stop()
    return run, consumer, counted


def measure(tool, helper, workload, rounds):
    name, write_size, total, family, count = workload
    print(f"{name} ({count} x {total / 1e6:.0f} MB, {rounds} rounds):")
    plain_runs, traced_runs, ratios, consumers = [], [], [], []
    for round_number in range(rounds):
        # Alternate the order, so that drifting load favours neither.
        if round_number % 2 == 0:
            plain = Run(tool, write_size, total, family, count)
            traced, consumer, counted = traced_run(tool, helper, workload)
        else:
            traced, consumer, counted = traced_run(tool, helper, workload)
            plain = Run(tool, write_size, total, family, count)
        plain_runs.append(plain)
        traced_runs.append(traced)
        ratios.append(traced.throughput / plain.throughput)
        consumers.append(consumer)
        exact = all(totals == (total, total) for totals in counted)
        print(f"  round {round_number + 1}: {plain.throughput / 1e6:8.1f} MB/s without, "
              f"{traced.throughput / 1e6:8.1f} MB/s with the trace, ratio {ratios[-1]:.3f}; "
              f"counted {' and '.join(f'{s:,} sent, {r:,} received' for s, r in counted)} "
              f"of {total:,} each way{'' if exact else ' (NOT EXACT)'}; "
              f"consumer {consumer * 100:.2f} % of a core")
    plain_cpu = statistics.median(run.cpu for run in plain_runs)
    traced_cpu = statistics.median(run.cpu for run in traced_runs)
    print(f"  without the trace:  {statistics.median(r.throughput for r in plain_runs) / 1e6:9.1f}"
          f" MB/s (median)")
    print(f"  with the trace:     {statistics.median(r.throughput for r in traced_runs) / 1e6:9.1f}"
          f" MB/s (median)")
    print(f"  ratio:              {statistics.median(ratios):9.3f} (median of the rounds' ratios)")
    print(f"  trace consumer:     {statistics.median(consumers) * 100:9.2f} % of a core (median)")
    # Processor time is less at the mercy of other load on the host than
    # elapsed time: the transfers' own, the trace's work in the kernel
    # included (the consumer apart).
    print(f"  processor time:     {plain_cpu:9.2f} s without, {traced_cpu:.2f} s with the trace, "
          f"ratio {plain_cpu / traced_cpu:.3f} (medians)")


def kernel_program_statistics():
    """A descriptor that keeps the kernel's timing of BPF program runs on
    until it is closed."""
    libc = ctypes.CDLL(None, use_errno=True)
    attributes = ctypes.create_string_buffer(16)  # the statistics kind: 0, run time
    descriptor = libc.syscall(SYS_BPF, BPF_ENABLE_STATS, attributes, len(attributes))
    if descriptor < 0:
        raise SystemExit(f"cannot time the trace program: {os.strerror(ctypes.get_errno())}")
    return descriptor


def program_time(pid):
    """(nanoseconds, runs) of the BPF programs that process pid holds, as the
    kernel timed them."""
    nanoseconds = runs = 0
    for descriptor in os.listdir(f"/proc/{pid}/fd"):
        if os.readlink(f"/proc/{pid}/fd/{descriptor}") != "anon_inode:bpf-prog":
            continue
        with open(f"/proc/{pid}/fdinfo/{descriptor}") as info:
            fields = dict(line.split(":", 1) for line in info if ":" in line)
        nanoseconds += int(fields["run_time_ns"])
        runs += int(fields["run_cnt"])
    return nanoseconds, runs


def measure_program(tool, helper, total):
    """The trace program's own cost at 64-byte writes, as the kernel times it:
    a bound on what the trace can take from a transfer, however loaded the
    host. The timing itself adds to each run, and the runs of other
    processes' sends meanwhile are in it."""
    statistics_on = kernel_program_statistics()
    try:
        trace = RunningTrace(helper)
        try:
            before = program_time(trace.process.pid)
            run = Run(tool, 64, total, "ipv4", 1)
            after = program_time(trace.process.pid)
        finally:
            trace.stop()
    finally:
        os.close(statistics_on)
    nanoseconds, runs = after[0] - before[0], after[1] - before[1]
    print(f"Trace program at 64-byte writes, IPv4 ({total / 1e6:.0f} MB), timed by the kernel:")
    print(f"  {runs:,} runs (sends and receives), {nanoseconds / max(runs, 1):.0f} ns per run, "
          f"{nanoseconds / 1e9 / run.cpu * 100:.1f} % of the transfer's processor time")


def measure_copies(tool, helper, total, rounds):
    """The program time every send and receive costs when several processes
    each run a trace of their own, as the kernel times it: each copy runs
    on every send of the host."""
    print(f"Traces of several processes at 64-byte writes, IPv4 ({total / 1e6:.0f} MB), "
          f"timed by the kernel, median of {rounds} rounds:")
    statistics_on = kernel_program_statistics()
    try:
        for copies in (1, 2, 4):
            per_send, shares = [], []
            for _ in range(rounds):
                traces = [RunningTrace(helper) for _ in range(copies)]
                try:
                    before = [program_time(trace.process.pid) for trace in traces]
                    run = Run(tool, 64, total, "ipv4", 1)
                    after = [program_time(trace.process.pid) for trace in traces]
                finally:
                    for trace in traces:
                        trace.stop()
                nanoseconds = sum(a[0] - b[0] for a, b in zip(after, before))
                runs = sum(a[1] - b[1] for a, b in zip(after, before)) / copies
                per_send.append(nanoseconds / max(runs, 1))
                shares.append(nanoseconds / 1e9 / run.cpu)
            print(f"  {copies} trace{'s' if copies > 1 else ''}: "
                  f"{statistics.median(per_send):.0f} ns per send or receive "
                  f"[min {min(per_send):.0f}, max {max(per_send):.0f}], "
                  f"{statistics.median(shares) * 100:.1f} % of the transfer's processor time")
    finally:
        os.close(statistics_on)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--copies", action="store_true",
                        help="only the cost of several processes' traces at once")
    args = parser.parse_args()
    if os.geteuid() != 0:
        raise SystemExit("the kernel network trace needs root")
    tool = os.path.join(args.build, "bench", "hostlens_loopback_transfer")
    helper = os.path.join(args.build, "bench", "hostlens_trace_running")
    if args.copies:
        measure_copies(tool, helper, WORKLOADS[0][2] // 2, args.rounds)
        return
    for workload in WORKLOADS:
        measure(tool, helper, workload, args.rounds)
    measure_program(tool, helper, WORKLOADS[0][2])
    sys.stdout.flush()


if __name__ == "__main__":
    main()
