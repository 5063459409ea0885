"""The module writes the kernel trace's diagnostic lines ("[ETW] ...") to the
process's standard error file descriptor, from the trace's own thread and
at any time. For the length of the report that descriptor points at a log
file instead, so that they do not land among the report's lines."""

import contextlib
import os
import sys
import tempfile

STANDARD_ERROR = 2


class DiagnosticsLog:
    def __init__(self, path):
        self.path = path  # None once it is removed for being empty

    def holds_lines(self):
        return self.path is not None and os.path.getsize(self.path) > 0


@contextlib.contextmanager
def standard_error_to_log():
    """Points file descriptor 2 at a new log file for the block, then back
    at what it was; an empty log is removed. Raises OSError when no log can
    be made (descriptor 2 is then left as it was)."""
    descriptor, path = tempfile.mkstemp(prefix="hostlens-report-", suffix=".log")
    sys.stderr.flush()
    saved = os.dup(STANDARD_ERROR)
    try:
        os.dup2(descriptor, STANDARD_ERROR)
    finally:
        os.close(descriptor)
    log = DiagnosticsLog(path)
    try:
        yield log
    finally:
        sys.stderr.flush()
        os.dup2(saved, STANDARD_ERROR)
        os.close(saved)
        if not log.holds_lines():
            os.unlink(path)
            log.path = None
