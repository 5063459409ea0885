"""The wheel of a built module: the module, the Python files installed
beside it, and the dist-info files that describe them."""

import os
from pathlib import Path

from .archives import WheelWriter
from .project import Project, core_metadata, entry_points
from .sources import python_files


def dist_info_files(project: Project, tag: str):
    """The dist-info files of a wheel (RECORD apart), by file name."""
    files = {
        "METADATA": core_metadata(project),
        "WHEEL": ("Wheel-Version: 1.0\n"
                  f"Generator: hostlens_build {project.version}\n"
                  "Root-Is-Purelib: false\n"
                  f"Tag: {tag}\n"),
    }
    if project.scripts:
        files["entry_points.txt"] = entry_points(project)
    return files


def module_files(root: Path, module: Path):
    """(name in the wheel, data, executable) of the module and of every
    Python file installed beside it."""
    files = [(module.name, module.read_bytes(), True)]
    files += [(name, path.read_bytes(), False) for name, path in python_files(root)]
    return files


def write_wheel(wheel_directory, project: Project, tag: str, files) -> str:
    """files: (name, data, executable); returns the wheel's file name."""
    name = f"{project.file_name}-{project.version}-{tag}.whl"
    target = Path(wheel_directory) / name
    partial = target.with_name(name + ".partial")
    try:
        with WheelWriter(partial, project.dist_info) as wheel:
            for arcname, data, executable in sorted(files):
                wheel.add(arcname, data, executable)
            for file_name, text in dist_info_files(project, tag).items():
                wheel.add(f"{project.dist_info}/{file_name}", text.encode("utf-8"))
        os.replace(partial, target)
    finally:
        partial.unlink(missing_ok=True)
    return name
