"""Builds the extension module with CMake and Ninja, for the interpreter that
runs the backend, into a build directory of its own."""

import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path


def _require_tools():
    missing = [tool for tool in ("cmake", "ninja") if shutil.which(tool) is None]
    if missing:
        raise RuntimeError(f"building hostlens needs {' and '.join(missing)} "
                           f"(tools/setup installs them)")


def _run(command):
    # The build's own output goes to standard error: a PEP 517 frontend shows
    # it on failure, and standard output stays free for the frontend.
    completed = subprocess.run(command, stdout=sys.stderr, stderr=sys.stderr)
    if completed.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed with status "
                           f"{completed.returncode}")


def build_module(source: Path, build_dir: Path) -> Path:
    """Configures and builds the module only (no tests, no benchmarks);
    returns the path of the built extension."""
    _require_tools()
    _run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
          "-DCMAKE_BUILD_TYPE=Release", f"-DHOSTLENS_PYTHON={sys.executable}",
          "-DHOSTLENS_BUILD_TESTS=OFF"])
    _run(["cmake", "--build", build_dir, "--target", "hostlens"])
    module = build_dir / "python" / ("hostlens" + sysconfig.get_config_var("EXT_SUFFIX"))
    if not module.is_file():
        raise RuntimeError(f"the build did not produce {module}")
    return module
