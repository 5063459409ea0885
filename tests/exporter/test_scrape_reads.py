"""What one scrape reads from the module, in this process on the real host:
each figure once, full records for the chosen processes only, and nothing
that lists every process with its image path or finds every socket's
owner."""

import collections
import unittest
from unittest import mock

import hostlens
from exposition_parser import parse
from hostlens_exporter.cli import collectors
from hostlens_exporter.process_collectors import NetworkTrace
from hostlens_exporter.process_selection import ProcessSelector, TopCounts
from hostlens_exporter.scrape import Scraper

READ_ONCE = ("_get_process_samples", "_get_socket_counts", "py_get_cpu_times",
             "py_get_memory_info", "py_get_disks")
# What a scrape must never call: each reads far more than the scrape needs.
NEVER = ("get_processes", "get_process_count", "get_connections", "get_tcp_connections",
         "get_udp_sockets", "get_process_socket_stats", "py_get_socket_summary",
         "py_get_disk_io_stats")


class DiskSamplerStandIn:
    def latest(self):
        return [{"device": "vda", "reads": 1, "writes": 2, "bytes_read": 3, "bytes_written": 4}]


class ScrapeReadsTest(unittest.TestCase):
    def test_each_figure_is_read_once(self):
        calls = collections.Counter()
        patches = []
        for name in READ_ONCE + ("get_process_by_pid", "_get_traffic_totals") + NEVER:
            original = getattr(hostlens, name)

            def counted(*arguments, name=name, original=original):
                calls[name] += 1
                return original(*arguments)

            patches.append(mock.patch.object(hostlens, name, counted))
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)
        trace = NetworkTrace()
        trace.wait_until_counting(5)
        selector = ProcessSelector(TopCounts(3, 3, 3), hostlens._get_process_samples,
                                   trace.totals)
        scraper = Scraper(collectors(trace, DiskSamplerStandIn()), selector)
        calls.clear()  # what the start read

        families = parse(scraper.scrape())

        chosen = {labels["pid"] for labels, _ in
                  families["hostlens_process_working_set_bytes"]["samples"]}
        self.assertTrue(3 <= len(chosen) <= 9, chosen)
        self.assertEqual({name: calls[name] for name in READ_ONCE},
                         {name: 1 for name in READ_ONCE})
        # Once, or not at all without the capabilities the trace needs.
        self.assertEqual(calls["_get_traffic_totals"], int(trace.permitted))
        # A chosen process that exits before its record is read has none.
        self.assertGreaterEqual(calls["get_process_by_pid"], len(chosen))
        self.assertLessEqual(calls["get_process_by_pid"], 9)
        self.assertEqual({name: calls[name] for name in NEVER}, {name: 0 for name in NEVER})
        success = {labels["collector"]: value
                   for labels, value in families["hostlens_collector_success"]["samples"]}
        self.assertEqual({name for name, value in success.items() if value != 1},
                         set() if trace.counting else {"tcp_traffic"})


if __name__ == "__main__":
    unittest.main()
