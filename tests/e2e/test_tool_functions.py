"""The private functions the report and the exporter read, against the
public functions that give the same figures."""

import os
import socket
import unittest

import hostlens


class ProcessSamplesTest(unittest.TestCase):
    def test_this_process_is_sampled_as_it_is_listed(self):
        samples = {sample[0]: sample for sample in hostlens._get_process_samples()}
        me = hostlens.get_process_by_pid(os.getpid())
        assert me is not None
        pid, ppid, memory_usage, processor_time, start_time = samples[os.getpid()]
        self.assertEqual((pid, ppid), (os.getpid(), os.getppid()))
        self.assertGreater(memory_usage, 0)
        self.assertLess(abs(memory_usage - me.memory_usage), 64 * 2**20)
        self.assertGreater(processor_time, 0)
        self.assertGreater(start_time, 0)
        # The start time names the process: a second reading gives the same.
        again = {sample[0]: sample for sample in hostlens._get_process_samples()}
        self.assertEqual(again[os.getpid()][4], start_time)
        self.assertGreaterEqual(again[os.getpid()][3], processor_time)

    def test_the_parent_of_a_child_is_this_process(self):
        child = os.fork()
        if child == 0:
            os.read(os.open("/dev/null", os.O_RDONLY), 1)
            os._exit(0)
        try:
            samples = {sample[0]: sample for sample in hostlens._get_process_samples()}
            self.assertEqual(samples[child][1], os.getpid())
        finally:
            os.waitpid(child, 0)


class SocketCountsTest(unittest.TestCase):
    def test_a_new_listener_counts_under_its_protocol_and_state(self):
        for family, protocol in ((socket.AF_INET, "tcp"), (socket.AF_INET6, "tcp6")):
            with self.subTest(protocol):
                before = hostlens._get_socket_counts()
                with socket.create_server(("", 0), family=family):
                    during = hostlens._get_socket_counts()
                # Others may open and close listeners meanwhile; ours is one
                # more than before at least while it is open.
                self.assertGreaterEqual(during[protocol, "LISTEN"], 1)
                self.assertEqual(len(during), 26)
                self.assertEqual(set(during), set(before))

    def test_udp_sockets_count_in_state_unknown(self):
        with socket.socket(socket.AF_INET6, socket.SOCK_DGRAM) as udp:
            udp.bind(("::1", 0))
            counts = hostlens._get_socket_counts()
        self.assertGreaterEqual(counts["udp6", "UNKNOWN"], 1)


class TrafficTotalsTest(unittest.TestCase):
    def test_totals_are_pairs_by_pid_and_never_raise(self):
        totals = hostlens._get_traffic_totals()
        self.assertIsInstance(totals, dict)
        for pid, pair in totals.items():
            self.assertIsInstance(pid, int)
            self.assertEqual(len(pair), 2)


if __name__ == "__main__":
    unittest.main()
