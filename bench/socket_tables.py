"""How long get_connections() takes beside `ss -tuanp` on a host with many
TCP sockets.

A helper process opens listeners on 127.0.0.1 and established loopback pairs
(10,000 sockets by default) and holds them; then get_connections() and
`ss -tuanp` (output discarded) run in turn, and the medians are compared.
Both read the same kernel tables and resolve the owning processes through
/proc/*/fd.

    tools/build build
    PYTHONPATH=build/python "$(tools/python)" bench/socket_tables.py [--sockets N] [--rounds R]
"""

import argparse
import resource
import statistics
import subprocess
import sys
import time

import hostlens

HELPER = r"""
import resource, socket, sys
listeners_wanted, pairs_wanted = int(sys.argv[1]), int(sys.argv[2])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
held = []
listeners = []
for _ in range(listeners_wanted):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listeners.append(listener)
held.extend(listeners)
for i in range(pairs_wanted):
    listener = listeners[i % len(listeners)]
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    held.extend((client, server))
print(len(held), flush=True)
sys.stdin.read()
"""


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def run_ss():
    subprocess.run(["ss", "-tuanp"], stdout=subprocess.DEVNULL, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sockets", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=21)
    args = parser.parse_args()

    listeners = max(1, args.sockets // 10)
    pairs = (args.sockets - listeners) // 2
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard < args.sockets + 64:
        sys.exit(f"the open-file limit ({hard}) is too low for {args.sockets} sockets")

    helper = subprocess.Popen([sys.executable, "-c", HELPER, str(listeners), str(pairs)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        held = int(helper.stdout.readline())
        rows = len(hostlens.get_connections())
        ours, theirs = [], []
        for _ in range(args.rounds):
            ours.append(timed(hostlens.get_connections))
            theirs.append(timed(run_ss))
    finally:
        helper.stdin.close()
        helper.wait()

    ours_ms = statistics.median(ours) * 1000
    theirs_ms = statistics.median(theirs) * 1000
    print(f"helper holds {held} TCP sockets ({listeners} listeners, {pairs} pairs); "
          f"get_connections() saw {rows} rows")
    print(f"median of {args.rounds} rounds: get_connections() {ours_ms:.1f} ms, "
          f"ss -tuanp {theirs_ms:.1f} ms, ratio {ours_ms / theirs_ms:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
