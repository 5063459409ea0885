"""The report's text: what a cell may hold, how wide it is on a terminal,
and the forms of its figures."""

import unicodedata

REPORT_WIDTH = 80
CLIPPED = "+"  # ends a text cut to fit its column


def printable(text):
    """The text with every control, format or unassigned character (a process
    name may hold escape sequences) replaced by "?"."""
    return "".join("?" if unicodedata.category(character)[0] == "C" else character
                   for character in text)


def _character_width(character):
    if unicodedata.combining(character):
        return 0
    return 2 if unicodedata.east_asian_width(character) in ("W", "F") else 1


def display_width(text):
    """How many terminal columns the text takes."""
    return sum(_character_width(character) for character in text)


def clip(text, width):
    """The text, cut to at most width columns; a cut text ends with CLIPPED."""
    if display_width(text) <= width:
        return text
    kept, used = [], 0
    for character in text:
        used += _character_width(character)
        if used > width - len(CLIPPED):
            break
        kept.append(character)
    return "".join(kept) + CLIPPED


def fit(text, width, align="<"):
    """The text clipped to width columns and padded to exactly width."""
    text = clip(text, width)
    padding = " " * (width - display_width(text))
    return padding + text if align == ">" else text + padding


def human_bytes(count):
    """1,536 -> "1.5 KiB": one decimal from KiB on."""
    value = float(count)
    for unit in ("B", "KiB", "MiB", "GiB", "TiB", "PiB"):
        if value < 1024 or unit == "PiB":
            return f"{count} B" if unit == "B" else f"{value:.1f} {unit}"
        value /= 1024


def df_size(count):
    """A size as df -h writes it: powers of 1024 rounded up, one decimal
    below 10 ("9.9G", "252G"), plain bytes below 1 KiB."""
    if count < 1024:
        return str(count)
    for exponent, unit in enumerate("KMGTPEZY", start=1):
        scale = 1024**exponent
        if count < 10 * scale:
            tenths = -(-count * 10 // scale)
            if tenths < 100:
                return f"{tenths // 10}.{tenths % 10}{unit}"
            return f"10{unit}"
        whole = -(-count // scale)
        if whole < 1024:
            return f"{whole}{unit}"
    return f"{-(-count // 1024**8)}Y"


def use_percent(used, available):
    """The share of a volume in use as df gives it: used / (used + available),
    in whole percent rounded up, or None when both are 0. Blocks reserved
    for the administrator count in neither, so a full volume gives 100."""
    if used + available == 0:
        return None
    return -(-used * 100 // (used + available))


def bar(percent, width):
    """[####......] for a percentage from 0 to 100 (clamped)."""
    inside = width - 2
    filled = round(inside * min(max(percent, 0.0), 100.0) / 100)
    return "[" + "#" * filled + "." * (inside - filled) + "]"


def processor_time(nanoseconds):
    """Processor time as minutes:seconds.hundredths ("12:03.45")."""
    hundredths = nanoseconds // 10_000_000
    minutes, hundredths = divmod(hundredths, 6000)
    return f"{minutes}:{hundredths // 100:02}.{hundredths % 100:02}"


def plural(count, word):
    """1, "core" -> "1 core"; 2, "core" -> "2 cores"."""
    return f"{count:,} {word}" + ("" if count == 1 else "s")


def seconds_text(seconds):
    """1.0 -> "1.0 s", 65.3 -> "65.3 s"."""
    return f"{seconds:.1f} s"
