"""The exporter's own process figures, under the names that the standard
Prometheus client libraries give them (process_*), read from /proc on
Linux."""

import os

from . import proc_stat
from .exposition import MetricFamily


def available():
    return os.path.exists("/proc/self/stat")


class ExporterProcessCollector:
    name = "exporter_process"

    def __init__(self):
        import resource  # not on Windows, where there is no /proc either
        self._open_files_limit = lambda: resource.getrlimit(resource.RLIMIT_NOFILE)[0]
        self._page_size = os.sysconf("SC_PAGE_SIZE")
        # Fixed for the life of the process: the boot time and when, after
        # it, this process started.
        self._start_time = proc_stat.boot_time(proc_stat.read()) + (
            int(self._stat_fields()[19]) / proc_stat.TICKS_PER_SECOND)

    @staticmethod
    def _stat_fields():
        """The fields of /proc/self/stat after the command name, from the
        state (field 3) on: field N is at N - 3."""
        with open("/proc/self/stat", "rb") as stat:
            text = stat.read()
        return text[text.rfind(b")") + 2:].split()

    def collect(self, context):
        fields = self._stat_fields()
        families = [
            ("process_cpu_seconds_total", "counter", "Total user and system CPU time spent in "
             "seconds.", (int(fields[11]) + int(fields[12])) / proc_stat.TICKS_PER_SECOND),
            ("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
             int(fields[20])),
            ("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
             int(fields[21]) * self._page_size),
            ("process_start_time_seconds", "gauge", "Start time of the process since unix epoch "
             "in seconds.", self._start_time),
            ("process_open_fds", "gauge", "Number of open file descriptors.",
             len(os.listdir("/proc/self/fd"))),
            ("process_max_fds", "gauge", "Maximum number of open file descriptors.",
             self._open_files_limit()),
        ]
        collected = []
        for name, kind, help_text, value in families:
            family = MetricFamily(name, kind, help_text)
            family.add(value)
            collected.append(family)
        return collected
