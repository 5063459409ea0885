"""What the exporter is: its version and what it runs on, for --version and
the hostlens_build_info metric."""

import importlib.metadata
import platform
import sys
import tomllib
from pathlib import Path

from .exposition import MetricFamily
from .yaml_documents import parser_name


def version():
    """The hostlens version: of the source tree this package was loaded
    from, else of the installed distribution."""
    pyproject = Path(__file__).resolve().parents[2] / "pyproject.toml"
    try:
        project = tomllib.loads(pyproject.read_text(encoding="utf-8"))["project"]
        if project["name"] == "hostlens":
            return project["version"]
    except (OSError, KeyError, tomllib.TOMLDecodeError):
        pass
    try:
        return importlib.metadata.version("hostlens")
    except importlib.metadata.PackageNotFoundError:
        return "unknown"


def build_labels():
    return {"version": version(), "pythonversion": platform.python_version(),
            "os": sys.platform, "arch": platform.machine()}


def version_text():
    labels = build_labels()
    return (f"hostlens-exporter, version {labels['version']}\n"
            f"  python: {labels['pythonversion']} ({platform.python_implementation()})\n"
            f"  platform: {labels['os']}/{labels['arch']}\n"
            f"  web configuration parser: {parser_name()}\n")


def build_info_family():
    family = MetricFamily("hostlens_build_info", "gauge",
                          "A metric with a constant 1 labelled by the version of hostlens, and "
                          "the Python and platform it runs on.")
    family.add(1, **build_labels())
    return family
