"""hostlens-exporter as a process, over HTTP: what each path and method
answers, the exposition itself, many scrapes at once beside stalled
clients, the read timeout, stopping by signal, and a run without
capabilities."""

import os
import platform
import re
import resource
import shutil
import signal
import socket
import subprocess
import time
import tomllib
import unittest
from pathlib import Path

import hostlens

from exporter_process import (Exporter, as_root_without_capabilities, children_of,
                              effective_capabilities, scrape_concurrently, wait_until)
from exposition_parser import parse

EXTRA_PROCESSES = 100
CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"
COLLECTORS = {"cpu", "memory", "filesystem", "disk", "processes", "sockets", "top_processes",
              "tcp_traffic", "exporter_process"}
# The exporter's own figures, named as the standard client libraries name them.
PROCESS_FAMILIES = {"process_cpu_seconds_total", "process_resident_memory_bytes",
                    "process_virtual_memory_bytes", "process_start_time_seconds",
                    "process_open_fds", "process_max_fds"}
PER_PROCESS_FAMILIES = ("hostlens_process_working_set_bytes",
                        "hostlens_process_cpu_seconds_total")
# Loop devices, RAM disks and compressed RAM disks get no series.
VIRTUAL_DISK_PREFIXES = ("loop", "ram", "zram")
SOURCE_TREE = Path(__file__).resolve().parents[2]
TRAFFIC_FAMILIES = {"hostlens_process_tcp_sent_bytes_total",
                    "hostlens_process_tcp_received_bytes_total",
                    "hostlens_network_trace_events_lost_total"}
# Families every scrape has on any host, whoever runs it.
EVERYWHERE = {"hostlens_cpu_seconds_total", "hostlens_memory_total_bytes",
              "hostlens_memory_available_bytes", "hostlens_filesystem_size_bytes",
              "hostlens_filesystem_free_bytes", "hostlens_filesystem_available_bytes",
              "hostlens_disk_reads_completed_total", "hostlens_processes", "hostlens_sockets",
              "hostlens_process_working_set_bytes", "hostlens_process_cpu_seconds_total",
              "hostlens_collector_success", "hostlens_collector_duration_seconds",
              "hostlens_scrape_duration_seconds", "hostlens_build_info", *PROCESS_FAMILIES}


def collector_success(families):
    return {labels["collector"]: value
            for labels, value in families["hostlens_collector_success"]["samples"]}


def stop_and_check_exit(test, exporter, signal_number):
    sampler = children_of(exporter.process.pid)
    test.assertEqual(len(sampler), 1, "the disk sampler runs beside the exporter")
    test.assertEqual(exporter.stop(signal_number), 0, exporter.output())
    test.assertFalse(os.path.exists(f"/proc/{sampler[0]}"), "the disk sampler is gone")


def processes_with_a_working_set():
    return sum(1 for sample in hostlens._get_process_samples() if sample[2] > 0)


class ServingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A long read timeout, so that the stalled clients below are still
        # stalled while the other scrapes run.
        cls.exporter = Exporter("--read-timeout", "120")
        cls.addClassCleanup(cls.exporter.close)

    def test_metrics(self):
        with_memory = [processes_with_a_working_set()]
        status, headers, body = self.exporter.request("/metrics")
        with_memory.append(processes_with_a_working_set())
        self.assertEqual((status, headers["Content-Type"]), (200, CONTENT_TYPE))
        families = parse(body)
        self.assertLessEqual(EVERYWHERE, set(families))
        for name, family in families.items():
            self.assertTrue(name.startswith("hostlens_") or name in PROCESS_FAMILIES, name)
            self.assertEqual(family["type"], "counter" if name.endswith("_total") else "gauge")
            self.assertTrue(family["help"], name)
        # The ten largest working sets (fewer on a host with fewer processes
        # that have one), and up to ten more busy processes for each of
        # processor time and TCP bytes.
        chosen = [{(labels["pid"], labels["name"]) for labels, _ in families[name]["samples"]}
                  for name in PER_PROCESS_FAMILIES]
        self.assertEqual(chosen[0], chosen[1])
        self.assertEqual(len(families["hostlens_process_working_set_bytes"]["samples"]),
                         len(chosen[0]))
        self.assertTrue(min(10, *with_memory) <= len(chosen[0]) <= 30, (chosen[0], with_memory))
        success = collector_success(families)
        self.assertEqual(set(success), COLLECTORS)
        traced = effective_capabilities(self.exporter.process.pid)
        self.assertEqual({name for name, value in success.items() if value != 1},
                         set() if traced else {"tcp_traffic"})
        if traced:
            self.assertEqual(families["hostlens_network_trace_events_lost_total"]["samples"],
                             [({}, 0)])

    @unittest.skipUnless(shutil.which("promtool"), "promtool is not installed (tools/setup does)")
    def test_promtool_finds_nothing_to_complain_about(self):
        checked = subprocess.run(["promtool", "check", "metrics"], input=self.exporter.scrape(),
                                 capture_output=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, b""))

    def test_build_info(self):
        project = tomllib.loads((SOURCE_TREE / "pyproject.toml").read_text())["project"]
        samples = parse(self.exporter.scrape())["hostlens_build_info"]["samples"]
        self.assertEqual(samples, [({"version": project["version"],
                                     "pythonversion": platform.python_version(),
                                     "os": "linux", "arch": platform.machine()}, 1)])

    def test_the_exporters_own_process_figures(self):
        pid = self.exporter.process.pid
        figures = {name: family["samples"][0][1]
                   for name, family in parse(self.exporter.scrape()).items()
                   if name in PROCESS_FAMILIES}
        status = Path(f"/proc/{pid}/status").read_text()

        def status_bytes(field):
            return int(re.search(rf"^{field}:\s+(\d+) kB$", status, re.M).group(1)) * 1024

        self.assertAlmostEqual(figures["process_resident_memory_bytes"], status_bytes("VmRSS"),
                               delta=status_bytes("VmRSS") * 0.2)
        self.assertAlmostEqual(figures["process_virtual_memory_bytes"], status_bytes("VmSize"),
                               delta=status_bytes("VmSize") * 0.2)
        self.assertAlmostEqual(figures["process_open_fds"], len(os.listdir(f"/proc/{pid}/fd")),
                               delta=5)
        self.assertEqual(figures["process_max_fds"],
                         resource.prlimit(pid, resource.RLIMIT_NOFILE)[0])
        # It started when the test started it (the boot time is in whole seconds).
        started = self.exporter.started_at
        self.assertAlmostEqual(figures["process_start_time_seconds"], started, delta=2)
        self.assertGreater(figures["process_cpu_seconds_total"], 0)
        # One thread at a time runs Python; the disk sampler is a process of its own.
        self.assertLess(figures["process_cpu_seconds_total"], time.time() - started + 1)

    def test_no_series_for_loop_ram_and_zram_devices(self):
        devices = {labels["device"] for labels, _ in
                   parse(self.exporter.scrape())["hostlens_disk_reads_completed_total"]["samples"]}
        whole_disks = set(os.listdir("/sys/block"))
        self.assertEqual(devices, {disk for disk in whole_disks
                                   if not disk.startswith(VIRTUAL_DISK_PREFIXES)})

    def test_every_scrape_reads_the_host_afresh(self):
        def process_count():
            return parse(self.exporter.scrape())["hostlens_processes"]["samples"][0][1]

        before = process_count()
        extra = [subprocess.Popen(["sleep", "600"]) for _ in range(EXTRA_PROCESSES)]
        try:
            during = process_count()
        finally:
            for process in extra:
                process.kill()
                process.wait()
        # Other work on the host starts and ends processes meanwhile.
        self.assertAlmostEqual(during - before, EXTRA_PROCESSES, delta=EXTRA_PROCESSES * 0.3)

    def test_index_page_links_to_metrics(self):
        status, headers, body = self.exporter.request("/")
        self.assertEqual((status, headers["Content-Type"]), (200, "text/html; charset=utf-8"))
        self.assertIn(b'<a href="/metrics">', body)

    def test_head_answers_like_get_without_a_body(self):
        for path in ("/metrics", "/", "/nothing-here"):
            with self.subTest(path=path):
                get_status, get_headers, _ = self.exporter.request(path)
                status, headers, body = self.exporter.request(path, method="HEAD")
                self.assertEqual((status, headers["Content-Type"], body),
                                 (get_status, get_headers["Content-Type"], b""))
                self.assertGreater(int(headers["Content-Length"]), 0)

    def test_other_paths_are_not_found(self):
        for path in ("/nothing-here", "/metrics/", "/metricsx", "/index.html", "/metrics/x"):
            with self.subTest(path=path):
                self.assertEqual(self.exporter.request(path)[0], 404)
        self.assertEqual(self.exporter.request("/metrics?name=x")[0], 200)

    def test_other_methods_are_not_allowed(self):
        for method in ("POST", "PUT", "DELETE", "PATCH", "OPTIONS", "TRACE", "BREW"):
            with self.subTest(method=method):
                status, headers, _ = self.exporter.request("/metrics", method=method)
                self.assertEqual((status, headers["Allow"]), (405, "GET, HEAD"))

    def test_concurrent_scrapes_complete_beside_stalled_clients(self):
        stalled = []
        for partial in (b"", b"GET /metrics HTTP/1.1\r\nHost: x\r\n"):
            client = socket.create_connection((self.exporter.host, self.exporter.port))
            client.sendall(partial)
            stalled.append(client)
        results, failures = scrape_concurrently(self.exporter, clients=8, scrapes_each=3)
        self.assertEqual(failures, [])
        self.assertEqual(len(results), 24)
        for client in stalled:
            # Still open, unanswered: the scrapes did not wait for them.
            client.setblocking(False)
            with self.assertRaises(BlockingIOError):
                client.recv(1)
            client.close()


class LifecycleTest(unittest.TestCase):
    def test_read_timeout_closes_a_stalled_connection_and_sigterm_stops(self):
        exporter = Exporter("--read-timeout", "1")
        self.addCleanup(exporter.close)
        with socket.create_connection((exporter.host, exporter.port)) as client:
            client.sendall(b"GET /metrics HTTP/1.1\r\n")
            client.settimeout(30)
            self.assertEqual(client.recv(1), b"", "the exporter closed the connection")
        stop_and_check_exit(self, exporter, signal.SIGTERM)

    def test_a_dead_disk_sampler_fails_the_disk_collector_alone(self):
        exporter = Exporter()
        self.addCleanup(exporter.close)
        (sampler,) = children_of(exporter.process.pid)
        os.kill(sampler, signal.SIGKILL)
        wait_until(lambda: collector_success(parse(exporter.scrape()))["disk"] == 0, 30,
                   "the disk collector to fail")
        families = parse(exporter.scrape())
        self.assertNotIn("hostlens_disk_reads_completed_total", families)
        self.assertEqual({name for name, value in collector_success(families).items()
                          if value != 1} - {"tcp_traffic"}, {"disk"})
        self.assertEqual(exporter.stop(signal.SIGTERM), 0, exporter.output())

    def test_without_capabilities_everything_but_traffic_is_served_and_ctrl_c_stops(self):
        wrapper = as_root_without_capabilities() if os.geteuid() == 0 else ()
        exporter = Exporter(wrapper=wrapper)
        self.addCleanup(exporter.close)
        self.assertEqual(effective_capabilities(exporter.process.pid), 0)
        families = parse(exporter.scrape())
        success = collector_success(families)
        self.assertEqual(success, {**{name: 1 for name in COLLECTORS}, "tcp_traffic": 0})
        self.assertLessEqual(EVERYWHERE, set(families))
        self.assertFalse(TRAFFIC_FAMILIES & set(families))
        wait_until(lambda: "collector tcp_traffic failed" in exporter.output(), 10,
                   "the failure on standard error")
        stop_and_check_exit(self, exporter, signal.SIGINT)


if __name__ == "__main__":
    unittest.main()
