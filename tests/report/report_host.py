"""What the report's end-to-end tests run and read: the command itself, a
process with an awkward name that moves TCP bytes, and the terminal
columns a line takes."""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

REPORT = [sys.executable, "-m", "hostlens_report"]
WIDTH = 80

# Loopback TCP to itself until its standard input closes: a listener, one
# connection, and a steady stream of bytes both ways.
TALKER = r"""
import socket, sys, threading
listener = socket.create_server(("127.0.0.1", 0))
client = socket.create_connection(listener.getsockname())
server, _ = listener.accept()
stop = threading.Event()
def pump(sender, receiver):
    chunk = b"x" * 65536
    while not stop.is_set():
        sender.sendall(chunk)
        receiver.recv(len(chunk) * 2)
        stop.wait(0.005)
threading.Thread(target=pump, args=(client, server), daemon=True).start()
threading.Thread(target=pump, args=(server, client), daemon=True).start()
print(listener.getsockname()[1], flush=True)
sys.stdin.read()
stop.set()
"""

# Longer than any column, with two-column characters and an escape sequence.
AWKWARD_NAME = "talker-\x1b[7m-" + "漢" * 20 + "-" + "n" * 60


def columns(line):
    """The terminal columns a line takes."""
    return sum(0 if unicodedata.combining(c) else
               2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in line)


def is_root():
    return os.geteuid() == 0


LOG_NOTE = re.compile(r"^(/.*hostlens-report-.*\.log)$", re.MULTILINE)


def log_named_in(output):
    """The trace's log that the report names at its end, or None."""
    note = LOG_NOTE.search(output or "")
    return note.group(1) if note else None


def run_report(cleanup, *arguments, timeout=300, **options):
    """Runs the report; cleanup (a test's addCleanup or addClassCleanup) is
    given the removal of the log it leaves."""
    if "stdout" not in options and "stderr" not in options:
        options["capture_output"] = True
    result = subprocess.run(REPORT + list(arguments), text=True, timeout=timeout,
                            env=dict(os.environ), stdin=subprocess.DEVNULL, **options)
    log = log_named_in(result.stdout)
    if log is not None:
        cleanup(os.unlink, log)
    return result


@contextlib.contextmanager
def awkward_talker():
    """A copy of this interpreter under AWKWARD_NAME running TALKER: yields
    (its Popen, its listening port)."""
    with tempfile.TemporaryDirectory() as directory:
        program = os.path.join(directory, AWKWARD_NAME)
        shutil.copy(sys.executable, program)
        talker = subprocess.Popen([program, "-c", TALKER], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        try:
            port = int(talker.stdout.readline())
            yield talker, port
        finally:
            talker.stdin.close()
            talker.wait(timeout=30)
            talker.stdout.close()


def sections_of(output):
    """{heading: [its lines]} of the report's output (headings are underlined
    with dashes)."""
    found, current, underline_next = {}, None, False
    lines = output.splitlines()
    for line, following in zip(lines, lines[1:] + [""]):
        if underline_next:
            underline_next = False
        elif line and following == "-" * len(line):
            current = found.setdefault(line, [])
            underline_next = True
        elif current is not None:
            current.append(line)
    return found
