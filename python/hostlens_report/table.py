"""Tables that fit the report's width."""

from dataclasses import dataclass

from .text import REPORT_WIDTH, display_width, fit, printable


@dataclass(frozen=True)
class Column:
    title: str
    widest: int  # the most columns it takes; narrower when its cells are
    align: str = "<"
    narrowest: int = 0


def table(columns, rows, width=REPORT_WIDTH):
    """The lines of a table: its heading, then one line per row of cells.

    Each column is as wide as its title or its widest cell, from its
    `narrowest` up to its `widest`; the last takes at most what is left of
    `width`. Cells are
    made printable and clipped to their column."""
    cells = [[printable(str(cell)) for cell in row] for row in rows]
    widths = []
    for index, column in enumerate(columns):
        wanted = max([display_width(column.title)] +
                     [display_width(row[index]) for row in cells])
        widths.append(min(max(wanted, column.narrowest), column.widest))
    widths[-1] = min(widths[-1], width - sum(widths[:-1]) - (len(widths) - 1))
    lines = []
    for row in [[column.title for column in columns]] + cells:
        line = " ".join(fit(cell, column_width, column.align)
                        for cell, column_width, column in zip(row, widths, columns))
        lines.append(line.rstrip())
    return lines
