"""What the report is waiting for, said on standard error: on a terminal one
line rewritten in place and wiped when the wait ends; elsewhere (a file, a
pipe) a plain line before each wait longer than PLAIN_AFTER."""

import contextlib
import os
import sys

PLAIN_AFTER = 0.5  # seconds

_WIPE = "\r\x1b[K"


class Progress:
    def __init__(self, stream, program):
        """stream: where to write, normally the standard error the report
        started with (its own file descriptor 2 may point at a log)."""
        self._stream = stream
        self._program = program
        self._in_place = stream.isatty()
        self._showing = False

    @contextlib.contextmanager
    def waiting(self, text, seconds):
        """Says text for the length of the block, which takes about seconds
        (0 for a reading that is quick on any host)."""
        # The report's lines so far come first when both go to one place.
        sys.stdout.flush()
        if self._in_place:
            self.update(text)
        elif seconds > PLAIN_AFTER:
            self._stream.write(f"{self._program}: {text}\n")
            self._stream.flush()
        try:
            yield self
        finally:
            if self._showing:
                self._stream.write(_WIPE)
                self._stream.flush()
                self._showing = False

    def update(self, text):
        """Rewrites the line on a terminal (a countdown); elsewhere nothing."""
        if not self._in_place:
            return
        # A line longer than the terminal wraps, and \r then rewrites only
        # its last part.
        try:
            columns = os.get_terminal_size(self._stream.fileno()).columns
        except OSError:
            columns = 0
        # A terminal that does not know its size (a serial line) says 0.
        columns = (columns or 80) - 1
        self._stream.write(_WIPE + f"{self._program}: {text}"[:columns])
        self._stream.flush()
        self._showing = True
