"""The wheel of a Windows module built elsewhere: the cross-build makes the
module with mingw-w64 on Linux, where no Windows interpreter can run this
backend, and this writes the wheel around it, tagged from the module's file
name."""

import sys
from pathlib import Path

from .project import read_project
from .tags import windows_module_tag
from .wheel import module_files, write_wheel

USAGE = "usage: python -m hostlens_build.prebuilt SOURCE_TREE MODULE WHEEL_DIRECTORY"


def build_prebuilt_wheel(root: Path, module: Path, wheel_directory: Path) -> str:
    tag = windows_module_tag(module.name)
    project = read_project(root)
    wheel_directory.mkdir(parents=True, exist_ok=True)
    return write_wheel(wheel_directory, project, tag, module_files(root, module))


def main(argv):
    """Writes the wheel and prints its file name."""
    if len(argv) != 3:
        sys.exit(USAGE)
    root, module, wheel_directory = map(Path, argv)
    print(build_prebuilt_wheel(root, module, wheel_directory))


if __name__ == "__main__":
    main(sys.argv[1:])
