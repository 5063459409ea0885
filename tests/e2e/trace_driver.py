"""Runs one kernel network trace scenario in a process of its own and
prints what it saw as one JSON line; its standard error carries the trace's
"[ETW] " lines. Used by test_network_trace.py:

    python trace_driver.py traffic     # as root: counts known transfers
    python trace_driver.py denied      # without capabilities
"""

import json
import os
import socket
import subprocess
import sys
import time

import hostlens

SMALL_WRITES = 1000
SMALL_SIZE = 100
LARGE_WRITES = 2
LARGE_SIZE = 1 << 20
TOTAL = SMALL_WRITES * SMALL_SIZE + LARGE_WRITES * LARGE_SIZE

# A receiver: listens, reads exactly TOTAL bytes from one connection, says
# so, and keeps its sockets until its standard input ends.
RECEIVER = """
import socket, sys
family, host, total = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
listener = socket.create_server((host, 0), family=family)
print(listener.getsockname()[1], flush=True)
connection, _ = listener.accept()
received = 0
while received < total:
    received += len(connection.recv(1 << 16))
print(received, flush=True)
sys.stdin.read()
"""

# A sender: keeps a listening IPv4 socket, connects to the receiver, sends
# the small writes one by one and then the large ones, says so, and keeps
# its sockets until its standard input ends.
SENDER = """
import socket, sys
family, host, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
small_writes, small_size, large_writes, large_size = map(int, sys.argv[4:8])
idle = socket.create_server(("127.0.0.1", 0))
connection = socket.create_connection((host, port))
for _ in range(small_writes):
    connection.sendall(b"s" * small_size)
for _ in range(large_writes):
    connection.sendall(b"L" * large_size)
print("sent", flush=True)
sys.stdin.read()
"""


def child(code, *args):
    return subprocess.Popen([sys.executable, "-c", code, *map(str, args)], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)


def rows(pid):
    return [[s.pid, s.fd, s.protocol, s.local_addr, s.remote_addr, s.bytes_sent,
             s.bytes_received] for s in hostlens.get_process_socket_stats(pid)]


def trace_threads():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/comm") as comm:
                names.append(comm.read().strip())
        except OSError:
            pass
    return names.count("etw-net-trace")


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.02)
    return condition()


class Probe:
    """A loopback connection of this process, to see its own traffic."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.client = socket.create_connection(self.listener.getsockname())
        self.server, _ = self.listener.accept()

    def exchange(self):
        self.client.sendall(b"p")
        self.server.recv(1)


def transfer(family, host):
    """Runs a receiver and a sender; returns both, once all was received."""
    receiver = child(RECEIVER, int(family), host, TOTAL)
    port = int(receiver.stdout.readline())
    sender = child(SENDER, int(family), host, port, SMALL_WRITES, SMALL_SIZE, LARGE_WRITES,
                   LARGE_SIZE)
    assert sender.stdout.readline().strip() == "sent"
    assert int(receiver.stdout.readline()) == TOTAL
    return sender, receiver


def settled_rows(pid, index):
    """The rows of pid once the total at index of the first row reaches
    TOTAL, or after a few seconds."""
    wait_for(lambda: (r := rows(pid)) and r[0][index] >= TOTAL, 5)
    return rows(pid)


def traffic():
    me = os.getpid()
    probe = Probe()
    first = rows(me)
    started = wait_for(lambda: (probe.exchange(), rows(me))[1][0][5] > 0, 10)
    for _ in range(3):
        hostlens.get_process_socket_stats(me)

    result = {"total": TOTAL, "first": first, "started": started}
    children = []
    try:
        sender, receiver = transfer(socket.AF_INET, "127.0.0.1")
        children += [sender, receiver]
        result["sender"] = settled_rows(sender.pid, 5)
        result["receiver"] = settled_rows(receiver.pid, 6)
        sender6, receiver6 = transfer(socket.AF_INET6, "::1")
        children += [sender6, receiver6]
        result["sender6"] = settled_rows(sender6.pid, 5)
        result["receiver6"] = rows(receiver6.pid)
    finally:
        for process in children:
            process.stdin.close()
            process.wait()
    result["trace_threads"] = trace_threads()
    return result


def denied():
    me = os.getpid()
    probe = Probe()
    first = rows(me)
    # The service thread ends once it has reported its failure.
    ended = wait_for(lambda: trace_threads() == 0, 10)
    for _ in range(20):
        probe.exchange()
    time.sleep(0.1)
    return {"first": first, "ended": ended, "later": rows(me)}


if __name__ == "__main__":
    scenario = {"traffic": traffic, "denied": denied}[sys.argv[1]]
    print(json.dumps(scenario()))
