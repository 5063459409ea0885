"""The command line of hostlens-report."""

import argparse
import contextlib
import math
import os
import sys

import hostlens

from .diagnostics_log import standard_error_to_log
from .host_report import ReportOptions, host_report
from .progress import Progress
from .watch import watch

PROGRAM = "hostlens-report"
LARGEST_PID = 2**32 - 1
INTERRUPTED = 130  # the status of a shell command ended by Ctrl-C


class _OneLineErrors(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, f"{self.prog}: {message} (see --help)\n")


def _at_least(smallest, kind):
    """An argument type: a finite number of this kind, from smallest on."""

    def convert(text):
        try:
            value = kind(text)
        except ValueError:
            value = None
        if value is None or not math.isfinite(value) or value < smallest:
            raise argparse.ArgumentTypeError(f"{text!r} is not a number from {smallest} on")
        return value

    return convert


def process_id(text):
    """A pid as --watch takes it: a whole number from 1 to 2**32 - 1."""
    try:
        pid = int(text, 10)
    except ValueError:
        pid = None
    if pid is None or not 0 < pid <= LARGEST_PID:
        raise argparse.ArgumentTypeError(f"{text!r} is not a process id")
    return pid


def parse_arguments(argv):
    parser = _OneLineErrors(
        prog=PROGRAM,
        description="A report on this host: processor, memory, volumes, the busiest and "
                    "largest processes, sockets and TCP traffic by process. Or, with --watch, "
                    "one process as it runs.")
    parser.add_argument("--top", type=_at_least(1, int), default=10,
                        help="how many processes each table lists (default: 10)")
    parser.add_argument("--sample", type=_at_least(1, int), default=1000,
                        metavar="MS", help="milliseconds over which the processor load and "
                        "the busiest processes are measured (default: 1000)")
    parser.add_argument("--traffic-seconds", type=_at_least(0, float),
                        default=5.0, metavar="SECONDS",
                        help="the shortest window of the TCP traffic count, which starts with "
                        "the report (default: 5)")
    parser.add_argument("--verbose", action="store_true",
                        help="leave the kernel trace's diagnostic lines on standard error "
                        "instead of a log file")
    parser.add_argument("--watch", type=process_id, metavar="PID",
                        help="watch this process instead: its processor share and working set "
                        "each second, its new descendants and sockets, and their ends")
    parser.add_argument("--seconds", type=_at_least(0, float),
                        help="with --watch: how long to watch (default: until Ctrl-C, or until "
                        "the process and its descendants have ended)")
    return parser.parse_args(argv)


def _watch_command(pid, seconds):
    process = hostlens.get_process_by_pid(pid)
    if process is None:
        print(f"{PROGRAM}: no process {pid} to watch (it does not exist, "
              f"or this user may not open it)", file=sys.stderr)
        return 1
    watch(pid, process.name, seconds)
    return 0


def _host_report_command(options, verbose):
    # The progress goes to the standard error the report started with: file
    # descriptor 2 may point at the trace's log meanwhile.
    with os.fdopen(os.dup(sys.stderr.fileno()), "w", encoding="utf-8",
                   errors="replace") as standard_error:
        log = None
        with contextlib.ExitStack() as stack:
            if not verbose:
                try:
                    log = stack.enter_context(standard_error_to_log())
                except OSError as error:
                    print(f"{PROGRAM}: no log file for the kernel trace's lines ({error}); "
                          f"they stay on standard error", file=standard_error)
            host_report(options, Progress(standard_error, PROGRAM))
    if log is not None and log.path is not None:
        print()
        print("The kernel trace's diagnostic lines of this report are in")
        print(log.path)
    return 0


def main(argv=None):
    args = parse_arguments(argv)
    # Process names and mount points may hold what the terminal's encoding
    # cannot show.
    if hasattr(sys.stdout, "reconfigure"):
        sys.stdout.reconfigure(errors="replace")
    try:
        if args.watch is not None:
            return _watch_command(args.watch, args.seconds)
        options = ReportOptions(top=args.top, sample_ms=args.sample,
                                traffic_seconds=args.traffic_seconds)
        return _host_report_command(options, args.verbose)
    except KeyboardInterrupt:
        return INTERRUPTED
    except RuntimeError as error:  # the process list or a table could not be read
        print(f"{PROGRAM}: {error}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader went away (hostlens-report | head): point standard
        # output elsewhere so that the flush at exit does not fail again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
