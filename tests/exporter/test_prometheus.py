"""A real Prometheus scrapes hostlens-exporter and node_exporter side by
side every second; the figures are then compared through Prometheus's query
API, with each other and with /proc. It also scrapes a second
hostlens-exporter over HTTPS with basic authentication, once with the
right password and once with a wrong one."""

import json
import os
import shutil
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

import hostlens

from exporter_process import Exporter, Server, free_port, wait_until
from test_tls_and_auth import basic
from tls_files import HAVE_TOOLS, NEEDS_TOOLS, bcrypt_hash, client_context, write_certificate

PROMETHEUS, NODE_EXPORTER = "/usr/bin/prometheus", "/usr/bin/prometheus-node-exporter"
READY_TIMEOUT = 120
# A process named with quotes, backslashes, a line feed and a byte that is
# not UTF-8. On Linux a backslash is an ordinary character of a file name, so
# the module gives the whole of it as the name, with U+FFFD for the byte. It
# keeps a processor busy, so that it is chosen for its processor time.
AWKWARD_NAME = b'back\\slash "sl\\eep"\n{x="1"} \xff'
# Our modes, and the node_exporter modes that each one sums.
CPU_MODES = {"user": ("user", "nice"), "system": ("system", "irq", "softirq"),
             "idle": ("idle",), "iowait": ("iowait",), "steal": ("steal",)}
PASSWORD = "scrape me"
# A processor's time in one mode grows by at most a second per second, so
# two readings differ by at most the time between them, plus the time each
# exporter takes, within its scrape, to get to the processor figures.
CPU_READING_SLACK = 0.5
PROC_STATES = {"01": "ESTABLISHED", "0A": "LISTEN"}
CONFIG = """\
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: hostlens
    static_configs: [{{targets: ["{hostlens}"]}}]
  - job_name: node
    static_configs: [{{targets: ["{node}"]}}]
  - job_name: hostlens_tls
    scheme: https
    tls_config: {{ca_file: "{certificate}"}}
    basic_auth: {{username: prometheus, password: "{password}"}}
    static_configs: [{{targets: ["{secured}"]}}]
  - job_name: hostlens_wrong_password
    scheme: https
    tls_config: {{ca_file: "{certificate}"}}
    basic_auth: {{username: prometheus, password: "not the {password}"}}
    static_configs: [{{targets: ["{secured}"]}}]
"""
WEB_CONFIG = """tls_server_config:
  cert_file: server.crt
  key_file: server.key
basic_auth_users:
  prometheus: {hashed}
"""


def proc_process_count():
    return sum(entry.isdigit() for entry in os.listdir("/proc"))


def proc_socket_counts():
    """{(protocol, state): count} of the kernel's socket tables in /proc."""
    counts = {}
    for protocol in ("tcp", "tcp6", "udp", "udp6"):
        with open(f"/proc/net/{protocol}") as table:
            for row in list(table)[1:]:
                state = "UNKNOWN" if protocol.startswith("udp") else PROC_STATES.get(row.split()[3])
                counts[protocol, state] = counts.get((protocol, state), 0) + 1
    return counts


def plausible(ours, reference):
    return abs(ours - reference) <= 5 + 0.25 * reference


@unittest.skipUnless(os.access(PROMETHEUS, os.X_OK) and os.access(NODE_EXPORTER, os.X_OK),
                     "prometheus and prometheus-node-exporter are not installed (tools/setup does)")
@unittest.skipUnless(HAVE_TOOLS, NEEDS_TOOLS)
class PrometheusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="hostlens-prometheus-test-"))
        cls.addClassCleanup(shutil.rmtree, cls.folder)
        cls.awkward = cls.start_awkwardly_named_process()
        cls.exporter = cls.start(Exporter)
        certificate, _ = write_certificate(cls.folder)
        web_config = cls.folder / "web.yml"
        web_config.write_text(WEB_CONFIG.format(hashed=bcrypt_hash(PASSWORD, cost=10)))
        cls.secured = cls.start(Exporter, "--web.config.file", web_config,
                                ssl_context=client_context(certificate),
                                authorization=basic("prometheus", PASSWORD))
        node_address = f"127.0.0.1:{free_port()}"
        cls.node = cls.start(Server, [NODE_EXPORTER, f"--web.listen-address={node_address}"],
                             "node-exporter")
        config = cls.folder / "prometheus.yml"
        config.write_text(CONFIG.format(hostlens=cls.exporter.address, node=node_address,
                                        secured=cls.secured.address, certificate=certificate,
                                        password=PASSWORD))
        cls.prometheus_address = f"127.0.0.1:{free_port()}"
        cls.prometheus = cls.start(Server, [
            PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={cls.folder / 'data'}",
            f"--web.listen-address={cls.prometheus_address}", "--log.level=warn"], "prometheus")
        wait_until(cls.both_up, READY_TIMEOUT, "Prometheus to scrape both exporters")

    @classmethod
    def start(cls, server_class, *arguments, **options):
        server = server_class(*arguments, **options)
        cls.addClassCleanup(server.close)
        return server

    @classmethod
    def start_awkwardly_named_process(cls):
        program = os.path.join(bytes(cls.folder), AWKWARD_NAME)
        shutil.copy(shutil.which("sh"), program)
        return cls.start(Server, [program, "-c", "while :; do :; done"], "busy")

    @classmethod
    def api(cls, path, parameters=None):
        """The data of an answer of Prometheus's HTTP API, or None while it
        does not answer."""
        url = f"http://{cls.prometheus_address}/api/v1/{path}"
        if parameters:
            url += "?" + urllib.parse.urlencode(parameters)
        try:
            with urllib.request.urlopen(url, timeout=30) as response:
                answer = json.load(response)
        except OSError:
            cls.prometheus.require_running()
            return None
        if answer["status"] != "success":
            raise AssertionError(f"{path} {parameters}: {answer}")
        return answer["data"]

    @classmethod
    def query(cls, expression, at=None):
        """[(labels, value)] of an instant query, at a time or now."""
        data = cls.api("query", {"query": expression, **({"time": repr(at)} if at else {})})
        return [(result["metric"], float(result["value"][1]))
                for result in (data["result"] if data else [])]

    @classmethod
    def by(cls, expression, *label_names, at=None):
        """{values of the labels named: value} of an instant query."""
        return {tuple(labels[name] for name in label_names): value
                for labels, value in cls.query(expression, at)}

    @classmethod
    def both_up(cls):
        for server in (cls.exporter, cls.secured, cls.node):
            server.require_running()
        return cls.by("up", "job") == {("hostlens",): 1, ("node",): 1, ("hostlens_tls",): 1,
                                       ("hostlens_wrong_password",): 0}

    def one(self, expression):
        values = [value for _, value in self.query(expression)]
        self.assertEqual(len(values), 1, expression)
        return values[0]

    def test_both_exporters_are_up_and_every_collector_works(self):
        self.assertTrue(self.both_up())
        success = self.by('hostlens_collector_success{job="hostlens"}', "collector")
        self.assertEqual(len(success), 9)
        failed = {name for (name,), value in success.items() if value != 1}
        self.assertEqual(failed, set() if os.geteuid() == 0 else {"tcp_traffic"})

    def test_over_https_with_the_right_password_only(self):
        self.assertEqual(self.one('hostlens_memory_total_bytes{job="hostlens_tls"}'),
                         self.one("node_memory_MemTotal_bytes"))
        targets = {target["labels"]["job"]: target
                   for target in self.api("targets")["activeTargets"]}
        self.assertEqual(targets["hostlens_tls"]["scrapeUrl"],
                         f"https://{self.secured.address}/metrics")
        self.assertEqual(targets["hostlens_tls"]["lastError"], "")
        self.assertIn("401 Unauthorized", targets["hostlens_wrong_password"]["lastError"])

    def test_file_system_device_equals_node_exporter(self):
        ours = self.by('hostlens_filesystem_size_bytes{job="hostlens",mountpoint="/"}', "device")
        theirs = self.by('node_filesystem_size_bytes{mountpoint="/"}', "device")
        self.assertEqual(len(ours), 1)
        self.assertEqual(set(ours), set(theirs))

    def test_memory_total_equals_node_exporter(self):
        self.assertEqual(self.one('hostlens_memory_total_bytes{job="hostlens"}'),
                         self.one("node_memory_MemTotal_bytes"))

    def test_root_file_system_size_equals_node_exporter(self):
        self.assertEqual(self.one('hostlens_filesystem_size_bytes{job="hostlens",mountpoint="/"}'),
                         self.one('max(node_filesystem_size_bytes{mountpoint="/"})'))

    def test_cpu_seconds_agree_with_node_exporter(self):
        at = time.time()
        ours = self.by('hostlens_cpu_seconds_total{job="hostlens"}', "cpu", "mode", at=at)
        ours_at = self.by('timestamp(hostlens_cpu_seconds_total{job="hostlens"})', "cpu", "mode",
                          at=at)
        theirs = self.by("node_cpu_seconds_total", "cpu", "mode", at=at)
        theirs_at = self.by("timestamp(node_cpu_seconds_total)", "cpu", "mode", at=at)
        processors = {cpu for cpu, _ in ours}
        self.assertEqual(processors, {cpu for cpu, _ in theirs})
        for cpu in sorted(processors):
            for mode, node_modes in CPU_MODES.items():
                between = max(abs(ours_at[cpu, mode] - theirs_at[cpu, node_mode])
                              for node_mode in node_modes)
                with self.subTest(cpu=cpu, mode=mode):
                    self.assertAlmostEqual(ours[cpu, mode],
                                           sum(theirs[cpu, node_mode] for node_mode in node_modes),
                                           delta=between + CPU_READING_SLACK)

    def test_process_count_is_plausible(self):
        before = proc_process_count()
        ours = self.one('hostlens_processes{job="hostlens"}')
        after = proc_process_count()
        self.assertTrue(plausible(ours, before) or plausible(ours, after), (ours, before, after))

    def test_socket_counts_are_plausible(self):
        ours = self.by('hostlens_sockets{job="hostlens"}', "protocol", "state")
        proc = proc_socket_counts()
        # The two exporters and Prometheus listen, and Prometheus's connection
        # to the exporter was open, both ends of it, while the exporter read.
        self.assertGreaterEqual(ours["tcp", "LISTEN"], 3)
        self.assertGreaterEqual(ours["tcp", "ESTABLISHED"], 2)
        for kind in [("tcp", "LISTEN"), ("tcp6", "LISTEN"), ("tcp", "ESTABLISHED"),
                     ("udp", "UNKNOWN"), ("udp6", "UNKNOWN")]:
            with self.subTest(kind=kind):
                self.assertTrue(plausible(ours[kind], proc.get(kind, 0)),
                                (ours[kind], proc.get(kind, 0)))

    def test_awkward_process_name_arrives_intact(self):
        pid = self.awkward.process.pid
        name = hostlens.get_process_by_pid(pid).name
        self.assertEqual(name, 'back\\slash "sl\\eep"\n{x="1"} \ufffd')
        series = f'hostlens_process_working_set_bytes{{job="hostlens",pid="{pid}"}}'
        names = wait_until(lambda: self.by(series, "name"), 30, "the awkward process")
        self.assertEqual(list(names), [(name,)])

    @unittest.skipUnless(os.geteuid() == 0, "the kernel network trace needs root")
    def test_tcp_bytes_of_node_exporter_are_counted(self):
        pid = self.node.process.pid

        def counted():
            selector = f'{{job="hostlens",pid="{pid}"}}'
            sent = self.query(f"hostlens_process_tcp_sent_bytes_total{selector}")
            received = self.query(f"hostlens_process_tcp_received_bytes_total{selector}")
            return sent and received and sent[0][1] > 0 and (sent[0][1], received[0][1])

        sent, received = wait_until(counted, 30, "node_exporter's TCP bytes")
        # It answers scrapes: far more out than in.
        self.assertGreater(sent, received)


if __name__ == "__main__":
    unittest.main()
