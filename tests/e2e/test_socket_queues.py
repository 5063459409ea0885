"""Socket queue statistics and the queue tracker on real loopback
connections whose queues the test fills."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import hostlens
import owner_search

DEADLINE = 10.0


def setUpModule():
    # Where this process may load the socket owner iterator, the suite runs
    # on it throughout; tests/CMakeLists.txt runs it once more without.
    owner_search.settle()


def filled_pair():
    """A connection whose client sent more than the server will ever read:
    the server side holds a full receive queue, the client side a send
    queue that cannot drain."""
    listener = socket.create_server(("127.0.0.1", 0))
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    client.setblocking(False)
    chunk = b"x" * 65536
    try:
        while True:
            client.send(chunk)
    except BlockingIOError:
        pass
    return listener, client, server


class SocketQueuesTest(unittest.TestCase):
    def setUp(self):
        self.sockets = filled_pair()
        for s in self.sockets:
            self.addCleanup(s.close)
        self.listener, self.client, self.server = self.sockets

    def by_local(self, queues, sock):
        host, port = sock.getsockname()
        return [q for q in queues if q.local_addr == f"{host}:{port}"]

    def test_reports_both_queues_of_a_stalled_connection(self):
        queues = hostlens.get_process_socket_queues(os.getpid())
        self.assertTrue(all(isinstance(q, hostlens.PySocketQueueInfo) for q in queues))
        (client,) = self.by_local(queues, self.client)
        self.assertGreater(client.send_queue_bytes, 0)
        self.assertEqual(client.state, "ESTABLISHED")
        self.assertEqual(client.remote_addr, "%s:%d" % self.server.getsockname())
        server = [q for q in self.by_local(queues, self.server)
                  if q.remote_addr == "%s:%d" % self.client.getsockname()]
        self.assertEqual(len(server), 1)
        self.assertGreater(server[0].recv_queue_bytes, 0)
        (listener,) = [q for q in self.by_local(queues, self.listener) if q.state == "LISTEN"]
        self.assertEqual(listener.remote_addr, "")
        for q in queues:
            self.assertEqual((q.pid, q.fd, q.protocol, q.recv_queue_hiwat, q.send_queue_hiwat),
                             (os.getpid(), 0, "tcp", 0, 0))

    def test_queue_tracker_delivers_a_list_on_every_poll(self):
        deliveries = []
        tracker = hostlens.start_tracking_queues(os.getpid(), deliveries.append)
        self.addCleanup(tracker.stop)
        self.assertIsInstance(tracker, hostlens.PyProcessQueueTracker)
        end = time.monotonic() + DEADLINE
        while len(deliveries) < 3 and time.monotonic() < end:
            time.sleep(0.05)
        self.assertGreaterEqual(len(deliveries), 3)
        latest = deliveries[-1]
        self.assertIsInstance(latest, list)
        self.assertIsNot(deliveries[-1], deliveries[-2])
        (client,) = self.by_local(latest, self.client)
        self.assertGreater(client.send_queue_bytes, 0)
        self.assertTrue(any(q.recv_queue_bytes > 0 for q in self.by_local(latest, self.server)))

    def test_queue_tracker_with_a_non_callable_callback(self):
        tracker = hostlens.start_tracking_queues(os.getpid(), 42)
        time.sleep(0.7)
        self.assertIsNone(tracker.stop())


class UnownedConnectionsTest(unittest.TestCase):
    def test_pid_0_asks_for_the_connections_no_process_holds(self):
        # The side that closes a connection first keeps it in TIME_WAIT, held
        # by no process: the tables show it under pid 0, and so do the
        # queries for pid 0; a socket of a live process never is.
        listener = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(listener.close)
        client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
        closed = "127.0.0.1:%d" % client.getsockname()[1]
        listening = "127.0.0.1:%d" % listener.getsockname()[1]
        client.close()
        server.close()

        # Another connection may take the same local port to another peer:
        # the pair of addresses names this one alone.
        def time_wait_in_the_table():
            return [(c.pid, c.state) for c in hostlens.get_tcp_connections()
                    if (c.local_addr, c.remote_addr) == (closed, listening)]

        end = time.monotonic() + DEADLINE
        while time_wait_in_the_table() != [(0, "TIME_WAIT")] and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(time_wait_in_the_table(), [(0, "TIME_WAIT")])

        queues = hostlens.get_process_socket_queues(0)
        self.assertEqual([(q.pid, q.state) for q in queues
                          if (q.local_addr, q.remote_addr) == (closed, listening)],
                         [(0, "TIME_WAIT")])
        self.assertTrue(all(q.pid == 0 for q in queues))
        self.assertNotIn(listening, [q.local_addr for q in queues])
        stats = hostlens.get_process_socket_stats(0)
        self.assertIn((closed, 0, 0), [(s.local_addr, s.bytes_sent, s.bytes_received)
                                       for s in stats])
        self.assertNotIn(listening, [s.local_addr for s in stats])


class DiagnosticLinesTest(unittest.TestCase):
    def run_script(self, source, timeout=60, close_standard_error=False):
        command = [sys.executable, "-c", textwrap.dedent(source)]
        if close_standard_error:
            command = ["/bin/sh", "-c", 'exec "$@" 2>&-', "sh", *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=timeout)

    def test_lines_on_native_standard_error(self):
        result = self.run_script("""
            import os, socket, sys, hostlens
            listener = socket.create_server(("127.0.0.1", 0))
            client = socket.create_connection(listener.getsockname())
            server, _ = listener.accept()
            client.sendall(b"y" * 1000)
            sys.stderr.flush()
            queues = hostlens.get_process_socket_queues(os.getpid())
            print(len(queues), listener.getsockname()[1], client.getsockname()[1])
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        count, listen_port, client_port = map(int, result.stdout.split())
        self.assertEqual(count, 3)
        lines = result.stderr.splitlines()
        self.assertTrue(all(line.startswith("[QueueStats] ") for line in lines), lines)
        self.assertIn("[QueueStats] SetPerTcpConnectionEStats(SendBuff) returned 1168", lines)
        self.assertIn("[QueueStats] GetPerTcpConnectionEStats(SendBuff) returned 1168 for "
                      f"127.0.0.1:{listen_port}", lines)
        self.assertIn("[QueueStats] GetPerTcpConnectionEStats(Rec) returned 0 for "
                      f"127.0.0.1:{client_port}", lines)
        self.assertIn("[QueueStats]   CurAppRQueue=1000 CurReasmQueue=0 recv_queue=1000", lines)
        pattern = re.compile(r"\[QueueStats\]   CurAppWQueue=\d+ CurRetxQueue=\d+ send_queue=\d+")
        self.assertTrue(any(pattern.fullmatch(line) for line in lines), lines)

    def test_standard_error_drained_by_a_python_thread_never_stalls_a_call(self):
        # Standard error is a pipe that a thread of the process itself reads:
        # a call that waited for room in the pipe while holding the
        # interpreter lock would wait forever. 300 connections write about
        # 90 kB of lines, more than a pipe holds, from the call and from a
        # queue tracker at once.
        result = self.run_script("""
            import json, os, socket, threading, time, hostlens
            read_end, write_end = os.pipe()
            os.dup2(write_end, 2)
            drained = []
            def drain():
                while chunk := os.read(read_end, 65536):
                    drained.append(chunk)
            threading.Thread(target=drain, daemon=True).start()
            listener = socket.create_server(("127.0.0.1", 0), backlog=300)
            clients = [socket.create_connection(listener.getsockname()) for _ in range(300)]
            servers = [listener.accept()[0] for _ in range(300)]
            tracker = hostlens.start_tracking_queues(os.getpid(), len)
            time.sleep(0.3)
            rows = len(hostlens.get_process_socket_queues(os.getpid()))
            tracker.stop()
            def lines():
                return b"".join(drained).decode().splitlines()
            deadline = time.monotonic() + 20
            while (sum(line.startswith("[QueueStats] GetPerTcpConnectionEStats(Rec)")
                       for line in lines()) < rows and time.monotonic() < deadline):
                time.sleep(0.05)
            print(json.dumps({"rows": rows, "lines": lines()}))
        """, timeout=40)
        self.assertEqual(result.returncode, 0, result.stderr)
        outcome = json.loads(result.stdout)
        self.assertEqual(outcome["rows"], 601)  # the listener and both ends of each connection
        lines = outcome["lines"]
        self.assertTrue(all(line.startswith("[QueueStats] ") for line in lines), lines[:10])
        reads = [line for line in lines
                 if line.startswith("[QueueStats] GetPerTcpConnectionEStats(Rec) returned ")]
        self.assertGreaterEqual(len(reads), 601)
        # Lines of the call and of the tracker alternate, but each is whole.
        pattern = re.compile(r"\[QueueStats\] (SetPerTcpConnectionEStats\((SendBuff|Rec)\) "
                             r"returned \d+|GetPerTcpConnectionEStats\((SendBuff|Rec)\) returned "
                             r"\d+ for 127\.0\.0\.1:\d+|  Cur\w+=\d+ Cur\w+=\d+ \w+=\d+)")
        self.assertEqual([line for line in lines if not pattern.fullmatch(line)], [])

    def test_no_lines_land_in_a_file_that_took_a_closed_standard_error(self):
        # Started without a standard error, the process opens its log,
        # which takes descriptor 2: the lines must not go there.
        with tempfile.TemporaryDirectory() as directory:
            log = os.path.join(directory, "application.log")
            result = self.run_script(f"""
                import os, socket, hostlens
                log = os.open({log!r}, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
                assert log == 2, log
                os.write(log, b"application line\\n")
                listener = socket.create_server(("127.0.0.1", 0))
                client = socket.create_connection(listener.getsockname())
                server, _ = listener.accept()
                print(len(hostlens.get_process_socket_queues(os.getpid())))
            """, close_standard_error=True)
            self.assertEqual(result.returncode, 0)
            self.assertEqual(result.stdout.strip(), "3")
            with open(log) as written:
                self.assertEqual(written.read(), "application line\n")

    def test_a_process_without_connections_gives_nothing(self):
        result = self.run_script("""
            import hostlens
            print(hostlens.get_process_socket_queues(4294967295))
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.strip(), "[]")
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
