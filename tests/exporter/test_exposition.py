"""The exposition writer and the scrape, without HTTP: escaping, values,
collector health, and what promtool makes of the result."""

import io
import math
import shutil
import subprocess
import unittest

from exposition_parser import parse
from hostlens_exporter.exposition import MetricFamily, escape_label_value, render
from hostlens_exporter.scrape import Collector, FailureLog, Scraper

# (a name as the module may give it, its escaped form, what a reader gets back)
AWKWARD_NAMES = [
    ("plain", "plain", "plain"),
    ('a "quoted" name', 'a \\"quoted\\" name', 'a "quoted" name'),
    ("back\\slash", "back\\\\slash", "back\\slash"),
    ("two\nlines", "two\\nlines", "two\nlines"),
    ('\\"\n', '\\\\\\"\\n', '\\"\n'),
    ("\\n", "\\\\n", "\\n"),  # a backslash and an n, not a line feed
    ("caf\u00e9 \u65e5\u672c \U0001f600", "caf\u00e9 \u65e5\u672c \U0001f600",
     "caf\u00e9 \u65e5\u672c \U0001f600"),
    ("bad \ufffd byte", "bad \ufffd byte", "bad \ufffd byte"),
    ("lone \udcff surrogate", "lone \ufffd surrogate", "lone \ufffd surrogate"),
    ('} {x="1"} 2', '} {x=\\"1\\"} 2', '} {x="1"} 2'),
    ("", "", ""),
]


class Fault(BaseException):
    """Stands in for the module's InternalFault, which is no Exception."""


def family(name, kind, *samples):
    metric = MetricFamily(name, kind, f"Help of {name}.")
    for value, labels in samples:
        metric.add(value, **labels)
    return metric


class ExpositionTest(unittest.TestCase):
    def test_label_values_are_escaped_and_read_back_unchanged(self):
        for name, escaped, read_back in AWKWARD_NAMES:
            with self.subTest(name=name):
                self.assertEqual(escape_label_value(name), escaped)
                text = render([family("hostlens_x", "gauge", (1, {"name": name, "pid": "7"}))])
                self.assertEqual(parse(text)["hostlens_x"]["samples"],
                                 [({"name": read_back, "pid": "7"}, 1)])

    def test_values(self):
        cases = [(0, "0"), (25275904000, "25275904000"), (2**64 + 1, "18446744073709551617"),
                 (True, "1"), (0.5, "0.5"), (1e-06, "1e-06"), (1e22, "1e+22"),
                 (math.inf, "+Inf"), (-math.inf, "-Inf"), (math.nan, "NaN")]
        for value, text in cases:
            with self.subTest(value=value):
                self.assertEqual(render([family("hostlens_v", "gauge", (value, {}))]),
                                 f"# HELP hostlens_v Help of hostlens_v.\n"
                                 f"# TYPE hostlens_v gauge\nhostlens_v {text}\n".encode())

    def test_help_is_escaped_and_empty_families_are_left_out(self):
        help_family = MetricFamily("hostlens_h", "counter", "a \\ and\na line")
        help_family.add(3, disk="vda")
        text = render([MetricFamily("hostlens_empty", "gauge", "None."), help_family])
        self.assertEqual(text, b'# HELP hostlens_h a \\\\ and\\na line\n# TYPE hostlens_h counter\n'
                               b'hostlens_h{disk="vda"} 3\n')
        self.assertEqual(render([]), b"")


class ScrapeTest(unittest.TestCase):
    def scraper(self, *collectors):
        self.log = io.StringIO()
        return Scraper(collectors, process_selector=None, failure_log=FailureLog(self.log))

    def test_a_failing_collector_is_reported_and_the_rest_still_served(self):
        def working(name):
            return lambda context: [family(name, "gauge", (1, {}))]

        def failing_after_a_family(context):
            yield family("hostlens_half", "gauge", (1, {}))
            raise RuntimeError("no trace")

        def faulting(context):
            raise Fault("InternalFault")

        scraper = self.scraper(Collector("first", working("hostlens_first")),
                               Collector("half", failing_after_a_family),
                               Collector("fault", faulting),
                               Collector("last", working("hostlens_last")))
        families = parse(scraper.scrape())
        success = {labels["collector"]: value
                   for labels, value in families["hostlens_collector_success"]["samples"]}
        self.assertEqual(success, {"first": 1, "half": 0, "fault": 0, "last": 1})
        self.assertIn("hostlens_first", families)
        self.assertIn("hostlens_last", families)
        self.assertNotIn("hostlens_half", families)  # nothing of a collector that failed
        durations = families["hostlens_collector_duration_seconds"]["samples"]
        self.assertEqual([labels["collector"] for labels, _ in durations],
                         ["first", "half", "fault", "last"])
        self.assertGreater(families["hostlens_scrape_duration_seconds"]["samples"][0][1], 0)

    def test_failures_are_logged_when_they_change(self):
        outcomes = iter([None, "no trace", "no trace", "other", None, None])

        def flaky(context):
            outcome = next(outcomes)
            if outcome:
                raise RuntimeError(outcome)
            return []

        scraper = self.scraper(Collector("flaky", flaky))
        for _ in range(6):
            scraper.scrape()
        self.assertEqual(self.log.getvalue().splitlines(), [
            "hostlens-exporter: collector flaky failed: RuntimeError: no trace",
            "hostlens-exporter: collector flaky failed: RuntimeError: other",
            "hostlens-exporter: collector flaky works again",
        ])


@unittest.skipUnless(shutil.which("promtool"), "promtool is not installed (tools/setup does)")
class PromtoolTest(unittest.TestCase):
    def test_awkward_labels_pass_the_linter(self):
        metric = MetricFamily("hostlens_process_working_set_bytes", "gauge", 'Help with "quotes".')
        for pid, (name, _, _) in enumerate(AWKWARD_NAMES):
            metric.add(pid, pid=str(pid), name=name)
        checked = subprocess.run(["promtool", "check", "metrics"], input=render([metric]),
                                 capture_output=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, b""))


if __name__ == "__main__":
    unittest.main()
