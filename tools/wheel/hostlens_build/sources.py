"""Which files of the tree go where: the Python files of the wheel and the
files of the source distribution."""

import subprocess
from pathlib import Path

# Installed beside the extension module: the type stubs and the host report.
PYTHON_DIR = "python"


def python_files(root: Path):
    """(name in the wheel, path) of every .py and .pyi file under python/.

    The stubs of a top-level module without Python source (the extension
    module) go in twice: beside the module, where pyright and editors look,
    and as the stub-only package <name>-stubs of PEP 561, the only place
    where mypy looks for the stubs of a top-level module."""
    base = root / PYTHON_DIR
    for path in sorted(base.rglob("*")):
        if path.suffix in (".py", ".pyi") and "__pycache__" not in path.parts:
            yield path.relative_to(base).as_posix(), path
    for stub in sorted(base.glob("*.pyi")):
        if not stub.with_suffix(".py").exists():
            yield f"{stub.stem}-stubs/__init__.pyi", stub


def _tracked_files(root: Path):
    listing = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                             capture_output=True).stdout
    return [name for name in listing.decode("utf-8").split("\0") if name]


def _unpacked_files(root: Path):
    # A tree without git (an unpacked source distribution): everything but
    # build output and byte code.
    names = []
    for path in root.rglob("*"):
        relative = path.relative_to(root)
        top = relative.parts[0]
        if (top.startswith("build") or top in (".git", "dist") or "__pycache__" in relative.parts
                or path.suffix == ".pyc" or relative.as_posix() == "PKG-INFO"):
            continue
        if path.is_file():
            names.append(relative.as_posix())
    return names


def source_files(root: Path):
    """The files of a source distribution, sorted: the committed files when
    the tree is a git checkout, else every file of the tree."""
    names = _tracked_files(root) if (root / ".git").exists() else _unpacked_files(root)
    return sorted(name for name in names if (root / name).is_file())
