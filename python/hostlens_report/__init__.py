"""hostlens-report: a report on this host, or one process watched as it
runs (`hostlens-report --help`)."""

from .cli import main

__all__ = ["main"]
