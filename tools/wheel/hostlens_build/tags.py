"""The wheel tag of the running interpreter: the module is built for exactly
the interpreter that runs the backend."""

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
