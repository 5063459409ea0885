"""Forks a process whose module threads are busy, runs something in each
child, and prints the children's exit statuses as one JSON list: 0 when the
child did its work and left through the interpreter's normal exit, 2 when
its work failed, None when it hung (it is killed after CHILD_DEADLINE
seconds). Used by test_fork.py:

    python fork_driver.py random_points   # 100 forks amid busy trackers
    python fork_driver.py held_stderr     # the writer of standard error blocked
    python fork_driver.py trace           # as root: each child's own network trace
    python fork_driver.py owners          # forks before, while and after the owner iterator loads
"""

import fcntl
import json
import os
import random
import socket
import sys
import time
import warnings

import hostlens
import owner_search
from trace_driver import Probe, rows, trace_threads, wait_for

# Forking a process that runs threads is what is tested here.
warnings.simplefilter("ignore", DeprecationWarning)

FORKS = 100
CHILD_DEADLINE = 10.0


def fork_child(work):
    """The exit status of a child that runs work and then sys.exit(0)."""
    pid = os.fork()
    if pid == 0:
        try:
            work()
        except BaseException:  # noqa: BLE001 - the status says it
            os._exit(2)
        sys.exit(0)
    deadline = time.monotonic() + CHILD_DEADLINE
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return None


def loopback_connections(count):
    listener = socket.create_server(("127.0.0.1", 0), backlog=count)
    clients = [socket.create_connection(listener.getsockname()) for _ in range(count)]
    return [listener, *clients, *(listener.accept()[0] for _ in range(count))]


def queues_and_traffic_of_a_connection_of_its_own():
    probe = Probe()
    probe.exchange()
    hostlens.get_process_socket_queues(os.getpid())
    hostlens.get_process_socket_stats(os.getpid())


def random_points():
    """Trackers of every kind deliver, slowly and quickly, and write their
    diagnostic lines, on 40 loopback sockets, with the trace running; the
    forks land wherever they land."""
    me = os.getpid()
    sockets = loopback_connections(20)

    def slow(_):
        time.sleep(random.uniform(0, 0.2))

    trackers = [hostlens.start_tracking_queues(me, callback) for callback in [slow, len] * 3]
    trackers += [hostlens.start_tracking_sockets(me, callback) for callback in [slow, len]]
    trackers += [hostlens.start_tracking_children(me, callback) for callback in [slow, len]]
    hostlens.get_process_socket_stats(me)
    statuses = []
    for number in range(FORKS):
        time.sleep(random.uniform(0, 0.05))
        # Every tenth child also starts a trace of its own.
        work = queues_and_traffic_of_a_connection_of_its_own if number % 10 == 0 else (
            lambda: hostlens.get_process_socket_queues(os.getpid()))
        statuses.append(fork_child(work))
    for tracker in trackers:
        tracker.stop()
    del sockets
    return statuses


def held_stderr():
    """The module's writer of standard error blocks writing diagnostic lines
    to a full pipe, so that its thread holds standard error at every fork;
    each child's own lines go elsewhere and must not wait for it. The parent
    itself never waits: its call hands the lines over and returns."""
    read_end, write_end = os.pipe()
    fcntl.fcntl(write_end, fcntl.F_SETPIPE_SZ, 4096)
    os.write(write_end, b"." * (4096 - 8))  # room for no line
    saved_stderr = os.dup(2)
    os.dup2(write_end, 2)
    probe = Probe()
    assert hostlens.get_process_socket_queues(os.getpid())
    time.sleep(0.5)  # the writer takes the first lines and blocks

    def lines_of_a_connection_of_its_own():
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        child_probe = Probe()
        assert hostlens.get_process_socket_queues(os.getpid())
        del child_probe

    statuses = [fork_child(lines_of_a_connection_of_its_own) for _ in range(10)]
    os.dup2(saved_stderr, 2)
    os.close(read_end)  # the blocked write fails, and the writer goes on
    os.close(write_end)
    del probe
    return statuses


def trace():
    """The trace runs here; each child must start its own and see its own
    traffic counted."""
    me = os.getpid()
    probe = Probe()
    assert wait_for(lambda: (probe.exchange(), rows(me))[1][0][5] > 0, 10), "no trace here"

    def traffic_counted_by_a_trace_of_its_own():
        child_probe = Probe()
        child = os.getpid()
        assert wait_for(lambda: (child_probe.exchange(), rows(child))[1][0][5] > 0, 5)
        assert trace_threads() == 1

    return [fork_child(traffic_counted_by_a_trace_of_its_own) for _ in range(3)]


def owners():
    """The first query starts loading the socket owner iterator (where this
    process may); children forked before, during and after the load each
    find the listener they open owned by themselves, and the listener they
    inherited owned by the parent, the lower pid."""
    me = os.getpid()
    inherited = socket.create_server(("127.0.0.1", 0))
    inherited_addr = "127.0.0.1:%d" % inherited.getsockname()[1]

    def owners_seen_by_a_child():
        own = socket.create_server(("127.0.0.1", 0))
        own_addr = "127.0.0.1:%d" % own.getsockname()[1]
        found = hostlens.get_connection_by_pid(os.getpid())
        assert found is not None and found.local_addr == own_addr, found
        owners = {c.local_addr: c.pid for c in hostlens.get_connections() if c.state == "LISTEN"}
        assert owners[own_addr] == os.getpid() and owners[inherited_addr] == me, owners

    statuses = [fork_child(owners_seen_by_a_child) for _ in range(3)]
    hostlens.get_connections()  # starts the load
    for _ in range(20):
        statuses.append(fork_child(owners_seen_by_a_child))
        time.sleep(random.uniform(0, 0.02))
    owner_search.settle()
    statuses += [fork_child(owners_seen_by_a_child) for _ in range(3)]
    return statuses


if __name__ == "__main__":
    scenario = {"random_points": random_points, "held_stderr": held_stderr,
                "trace": trace, "owners": owners}[sys.argv[1]]
    print(json.dumps(scenario()), flush=True)
