"""Cost of PySystemSummary(0) against the separate calls it stands for.

Times, in one run and alternating, the constructor and the sum of the
module functions that read the same parts of the host (memory, processor,
volumes, socket counts twice, connections, processes, processor load with no
pause). Prints the median of each and their ratio.
Run with the module on PYTHONPATH, e.g. `tools/bench system-summary`.
"""

import argparse
import statistics
import time

import hostlens


def separate_calls():
    """The module functions that read what the snapshot gathers, in its order."""
    return [
        hostlens.py_get_memory_info,
        hostlens.py_get_cpu_info,
        hostlens.py_get_disks,
        hostlens.py_get_socket_summary,
        hostlens.get_connections,
        hostlens.get_processes,
        lambda: hostlens.py_get_cpu_usage(0),
        hostlens.py_get_socket_summary,
    ]


def time_once(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--rounds", type=int, default=30)
    args = parser.parse_args()

    calls = separate_calls()
    run_separately = lambda: [call() for call in calls]
    snapshot = lambda: hostlens.PySystemSummary(0)
    snapshot()  # warm caches alike
    run_separately()

    ours, theirs = [], []
    for _ in range(args.rounds):
        ours.append(time_once(snapshot))
        theirs.append(time_once(run_separately))
    summary_ms = statistics.median(ours) * 1000
    separate_ms = statistics.median(theirs) * 1000
    print(f"rounds: {args.rounds}, separate calls per round: {len(calls)}")
    print(f"PySystemSummary(0): median {summary_ms:.2f} ms")
    print(f"separate calls:     median {separate_ms:.2f} ms")
    print(f"ratio: {summary_ms / separate_ms:.3f} (target: at most 1.1)")


if __name__ == "__main__":
    main()
