"""The build backend of hostlens (PEP 517 and PEP 660).

It needs nothing from a package index: it builds the extension module with
CMake for the interpreter that runs it, and writes the wheel itself, with the
type stubs and the host report beside the module."""

import os
from pathlib import Path

from .archives import WheelWriter, write_sdist
from .cmake_build import build_module
from .project import core_metadata, entry_points, read_project
from .sources import PYTHON_DIR, python_files, source_files
from .tags import require_supported_interpreter, wheel_tag

__all__ = ["build_wheel", "build_sdist", "build_editable", "prepare_metadata_for_build_wheel",
           "prepare_metadata_for_build_editable"]

# Inside the source tree, apart from the developers' build/ directory; kept
# between builds so that a second build only redoes what changed.
BUILD_DIR = "build-wheel"


def _root():
    # A PEP 517 frontend runs the hooks in the source tree.
    return Path.cwd()


def _dist_info_files(project, tag):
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


def _write_wheel(wheel_directory, project, tag, files):
    """files: (name, data, executable); returns the wheel's file name."""
    name = f"{project.file_name}-{project.version}-{tag}.whl"
    target = Path(wheel_directory) / name
    partial = target.with_name(name + ".partial")
    try:
        with WheelWriter(partial, project.dist_info) as wheel:
            for arcname, data, executable in sorted(files):
                wheel.add(arcname, data, executable)
            for file_name, text in _dist_info_files(project, tag).items():
                wheel.add(f"{project.dist_info}/{file_name}", text.encode("utf-8"))
        os.replace(partial, target)
    finally:
        partial.unlink(missing_ok=True)
    return name


def _prepare_metadata(metadata_directory):
    require_supported_interpreter()
    project = read_project(_root())
    directory = Path(metadata_directory) / project.dist_info
    directory.mkdir(parents=True, exist_ok=True)
    for file_name, text in _dist_info_files(project, wheel_tag()).items():
        (directory / file_name).write_text(text, encoding="utf-8")
    return project.dist_info


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory, config_settings=None):
    return _prepare_metadata(metadata_directory)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    require_supported_interpreter()
    root = _root()
    project = read_project(root)
    module = build_module(root, root / BUILD_DIR)
    files = [(module.name, module.read_bytes(), True)]
    files += [(name, path.read_bytes(), False) for name, path in python_files(root)]
    return _write_wheel(wheel_directory, project, wheel_tag(), files)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose .pth file puts the built module and python/ of this tree
    on sys.path; rerun the install to rebuild the module after a change."""
    require_supported_interpreter()
    root = _root()
    project = read_project(root)
    module = build_module(root, root / BUILD_DIR)
    paths = f"{module.parent.resolve()}\n{(root / PYTHON_DIR).resolve()}\n"
    files = [(f"_{project.file_name}_editable.pth", paths.encode("utf-8"), False)]
    return _write_wheel(wheel_directory, project, wheel_tag(), files)


def build_sdist(sdist_directory, config_settings=None):
    root = _root()
    project = read_project(root)
    top = f"{project.file_name}-{project.version}"
    files = [(name, (root / name).read_bytes(), os.access(root / name, os.X_OK))
             for name in source_files(root)]
    files.append(("PKG-INFO", core_metadata(project).encode("utf-8"), False))
    name = f"{top}.tar.gz"
    write_sdist(Path(sdist_directory) / name, top, sorted(files))
    return name
