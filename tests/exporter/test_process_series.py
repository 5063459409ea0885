"""Which processes get series of their own, on the real host: a small
process that burns a processor, and one that sends bytes, are chosen for
what they do, though far from the largest."""

import os
import subprocess
import sys
import unittest

from exporter_process import Exporter, wait_until
from exposition_parser import parse

CHOSEN_WITHIN = 60  # seconds: the busy process must outdo the host's other work on a scrape
BURNER = ["sh", "-c", "while :; do :; done"]
# Sends 64 KiB to itself over loopback every 10 ms, using little processor time.
SENDER = [sys.executable, "-c", """
import socket, time
server = socket.create_server(("127.0.0.1", 0))
client = socket.create_connection(server.getsockname())
peer, _ = server.accept()
chunk = b"x" * 65536
while True:
    client.sendall(chunk)
    remaining = len(chunk)
    while remaining:
        remaining -= len(peer.recv(remaining))
    time.sleep(0.01)
"""]


def series_of(families, name, pid):
    values = [value for labels, value in families.get(name, {"samples": []})["samples"]
              if labels["pid"] == str(pid)]
    return values[0] if values else None


class ChosenForActivityTest(unittest.TestCase):
    def start(self, command):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        return process

    def wait_for_series(self, exporter, pid, family):
        """The scrape in which the process first has a series in family."""
        def scraped_with_it():
            families = parse(exporter.scrape())
            return series_of(families, family, pid) is not None and families

        return wait_until(scraped_with_it, CHOSEN_WITHIN, f"a series of pid {pid} in {family}")

    def assert_not_chosen_for_memory(self, families, pid):
        working_sets = [value for _, value in
                        families["hostlens_process_working_set_bytes"]["samples"]]
        self.assertLess(series_of(families, "hostlens_process_working_set_bytes", pid),
                        max(working_sets))

    def assert_chosen_for_activity(self, command, options, families):
        """A process of the command gets series in the families, with values
        above 0, though not the largest."""
        process = self.start(command)
        exporter = Exporter("--top.memory", "1", *options)
        self.addCleanup(exporter.close)
        scraped = self.wait_for_series(exporter, process.pid, families[0])
        for family in families:
            with self.subTest(family=family):
                self.assertGreater(series_of(scraped, family, process.pid), 0)
        self.assert_not_chosen_for_memory(scraped, process.pid)

    def test_a_process_burning_a_processor(self):
        self.assert_chosen_for_activity(BURNER, ["--top.network", "0", "--top.cpu", "10"],
                                        ["hostlens_process_cpu_seconds_total"])

    @unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
    def test_a_process_sending_bytes(self):
        self.assert_chosen_for_activity(SENDER, ["--top.cpu", "0", "--top.network", "5"],
                                        ["hostlens_process_tcp_sent_bytes_total",
                                         "hostlens_process_tcp_received_bytes_total"])

if __name__ == "__main__":
    unittest.main()
