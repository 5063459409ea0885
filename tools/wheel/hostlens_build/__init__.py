"""The build backend of hostlens (PEP 517 and PEP 660).

It needs nothing from a package index: it builds the extension module with
CMake for the interpreter that runs it, and writes the wheel itself, with the
type stubs and the host report beside the module."""

import os
from pathlib import Path

from .archives import write_sdist
from .cmake_build import build_module
from .project import core_metadata, read_project
from .sources import PYTHON_DIR, source_files
from .tags import require_supported_interpreter, wheel_tag
from .wheel import dist_info_files, module_files, write_wheel

__all__ = ["build_wheel", "build_sdist", "build_editable", "prepare_metadata_for_build_wheel",
           "prepare_metadata_for_build_editable"]

# Inside the source tree, apart from the developers' build/ directory; kept
# between builds so that a second build only redoes what changed.
BUILD_DIR = "build-wheel"


def _root():
    # A PEP 517 frontend runs the hooks in the source tree.
    return Path.cwd()


def _prepare_metadata(metadata_directory):
    require_supported_interpreter()
    project = read_project(_root())
    directory = Path(metadata_directory) / project.dist_info
    directory.mkdir(parents=True, exist_ok=True)
    for file_name, text in dist_info_files(project, wheel_tag()).items():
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
    return write_wheel(wheel_directory, project, wheel_tag(), module_files(root, module))


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel whose .pth file puts the built module and python/ of this tree
    on sys.path; rerun the install to rebuild the module after a change."""
    require_supported_interpreter()
    root = _root()
    project = read_project(root)
    module = build_module(root, root / BUILD_DIR)
    paths = f"{module.parent.resolve()}\n{(root / PYTHON_DIR).resolve()}\n"
    files = [(f"_{project.file_name}_editable.pth", paths.encode("utf-8"), False)]
    return write_wheel(wheel_directory, project, wheel_tag(), files)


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
