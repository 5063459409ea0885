// Compiled into the Windows module: Python.h found the configuration
// written for Windows (binding/windows/pyconfig.h), not the configuration
// of the platform whose CPython headers the build uses, and its sizes are
// the target compiler's.
#include <Python.h>

#include <cstddef>
#include <cwchar>

#ifndef HOSTLENS_WINDOWS_PYCONFIG
#error "Python.h took a pyconfig.h that is not binding/windows/pyconfig.h"
#endif

static_assert(SIZEOF_LONG == sizeof(long));
static_assert(SIZEOF_VOID_P == sizeof(void*));
static_assert(SIZEOF_SIZE_T == sizeof(std::size_t));
static_assert(SIZEOF_WCHAR_T == sizeof(wchar_t));
static_assert(sizeof(Py_ssize_t) == sizeof(void*));
