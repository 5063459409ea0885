"""A strict reader of the text exposition format 0.0.4, written from the
format's rules, to check what the exporter serves independently of the code
that writes it."""

import re

NAME = r"[a-zA-Z_:][a-zA-Z0-9_:]*"
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"(?:,|$)')
SAMPLE = re.compile(rf"({NAME})(?:\{{(.*)\}})? (\S+)")
COMMENT = re.compile(rf"# (HELP|TYPE) ({NAME}) ?(.*)")
UNESCAPES = {"\\\\": "\\", '\\"': '"', "\\n": "\n"}


def unescape(text):
    return re.sub(r'\\[\\"n]', lambda match: UNESCAPES[match.group()], text)


def parse_labels(text, line):
    labels, position = {}, 0
    while position < len(text):
        match = LABEL.match(text, position)
        if not match or match.group(1) in labels:
            raise ValueError(f"bad labels in {line!r}")
        labels[match.group(1)] = unescape(match.group(2))
        position = match.end()
    return labels


def parse(exposition):
    """{family name: {"type", "help", "samples": [(labels, value)]}} of the
    UTF-8 bytes; raises ValueError at the first line that breaks the rules:
    a TYPE after samples, samples of a family apart, a repeated series."""
    families, series, current = {}, set(), None
    text = exposition.decode("utf-8")
    if text and not text.endswith("\n"):
        raise ValueError("the exposition does not end with a line feed")
    for line in text.splitlines():
        comment = COMMENT.fullmatch(line)
        if comment:
            kind, name, rest = comment.groups()
            family = families.setdefault(name, {"type": "untyped", "help": "", "samples": []})
            if kind == "TYPE" and (family["samples"] or rest not in ("counter", "gauge")):
                raise ValueError(f"misplaced or unknown TYPE: {line!r}")
            if kind == "TYPE":
                family["type"] = rest
            else:
                family["help"] = unescape(rest)
            current = name
            continue
        sample = SAMPLE.fullmatch(line)
        if not sample or sample.group(1) != current:
            raise ValueError(f"not a sample of the family {current}: {line!r}")
        labels = parse_labels(sample.group(2) or "", line)
        key = (current, tuple(sorted(labels.items())))
        if key in series:
            raise ValueError(f"repeated series: {line!r}")
        series.add(key)
        families[current]["samples"].append((labels, float(sample.group(3))))
    return families
