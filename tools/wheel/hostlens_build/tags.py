"""Wheel tags: that of the running interpreter, for which the backend builds
the module, and that of a Windows module cross-built elsewhere."""

import re
import sys
import sysconfig


def require_supported_interpreter():
    if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 13):
        raise RuntimeError(f"hostlens builds only for CPython 3.13; this is "
                           f"{sys.implementation.name} {sys.version.split()[0]}")


def wheel_tag() -> str:
    """interpreter-abi-platform, for example cp313-cp313-linux_x86_64."""
    interpreter = f"cp{sys.version_info.major}{sys.version_info.minor}"
    abi = interpreter + ("t" if sysconfig.get_config_var("Py_GIL_DISABLED") else "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


# A Windows extension module's name carries its interpreter and platform:
# hostlens.cp313-win_amd64.pyd (cp313t for a free-threaded build).
_WINDOWS_MODULE_NAME = re.compile(r"^\w+\.cp(?P<version>\d+)(?P<threading>t?)-"
                                  r"(?P<platform>win32|win_amd64|win_arm64)\.pyd$")


def windows_module_tag(module_name: str) -> str:
    """The wheel tag of a Windows extension module built elsewhere, from its
    file name: hostlens.cp313-win_amd64.pyd gives cp313-cp313-win_amd64."""
    parts = _WINDOWS_MODULE_NAME.match(module_name)
    if parts is None:
        raise ValueError(f"{module_name}: not the file name of a Windows extension module "
                         f"(NAME.cpXY-PLATFORM.pyd)")
    interpreter = f"cp{parts['version']}"
    return f"{interpreter}-{interpreter}{parts['threading']}-{parts['platform']}"
