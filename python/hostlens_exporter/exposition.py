"""The Prometheus text exposition format, version 0.0.4: metric families in,
UTF-8 bytes out."""

import dataclasses
import math
import re

CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8"

_LABEL_VALUE_ESCAPES = str.maketrans({"\\": "\\\\", '"': '\\"', "\n": "\\n"})
_HELP_ESCAPES = str.maketrans({"\\": "\\\\", "\n": "\\n"})
# A str may carry lone surrogates (from a file name decoded with
# surrogateescape, for example), which have no UTF-8 form.
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


@dataclasses.dataclass(frozen=True)
class Sample:
    labels: tuple[tuple[str, str], ...]
    value: int | float


@dataclasses.dataclass
class MetricFamily:
    """One metric: its name, "counter" or "gauge", its help text and samples."""

    name: str
    type: str
    help: str
    samples: list[Sample] = dataclasses.field(default_factory=list)

    def add(self, value, **labels):
        self.samples.append(Sample(tuple(labels.items()), value))


def _encodable(text):
    return _LONE_SURROGATE.sub("\ufffd", text)


def escape_label_value(value):
    return _encodable(str(value)).translate(_LABEL_VALUE_ESCAPES)


def escape_help(text):
    return _encodable(text).translate(_HELP_ESCAPES)


def format_value(value):
    if isinstance(value, int):
        return str(int(value))  # bool prints as 0 or 1
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "+Inf" if value > 0 else "-Inf"
    return repr(float(value))


def _sample_line(name, sample):
    if not sample.labels:
        return f"{name} {format_value(sample.value)}"
    labels = ",".join(f'{label}="{escape_label_value(value)}"' for label, value in sample.labels)
    return f"{name}{{{labels}}} {format_value(sample.value)}"


def render(families):
    """The exposition of the families, in order; a family without samples is
    left out."""
    lines = []
    for family in families:
        if not family.samples:
            continue
        lines.append(f"# HELP {family.name} {escape_help(family.help)}")
        lines.append(f"# TYPE {family.name} {family.type}")
        lines.extend(_sample_line(family.name, sample) for sample in family.samples)
    return ("\n".join(lines) + "\n").encode("utf-8") if lines else b""
