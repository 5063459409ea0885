/* The CPython configuration header for building the module for 64-bit
   Windows against the CPython 3.13 headers of another platform: the
   answers the Windows build of python313.dll was configured with, as far
   as the headers the binding includes ask for them. The build puts this
   file beside copies of the other headers (cmake/WindowsPython313.cmake),
   so that Python.h finds it, never the host's own pyconfig.h;
   pyconfig_check.cpp asserts it. */
#ifndef HOSTLENS_WINDOWS_PYCONFIG_H
#define HOSTLENS_WINDOWS_PYCONFIG_H

#if !defined(_WIN64)
#error "this configuration is for 64-bit Windows targets"
#endif

/* Checked by pyconfig_check.cpp. */
#define HOSTLENS_WINDOWS_PYCONFIG 1

/* The platform, its threads and how the interpreter is linked: a shared
   python313.dll whose functions and data are imported. */
#define MS_WINDOWS
#define MS_WIN32
#define MS_WIN64
#define NT_THREADS
#define HAVE_DECLSPEC_DLL
#define Py_ENABLE_SHARED 1

/* LLP64: long stays 32 bits wide while pointers and sizes are 64. */
#define SIZEOF_SHORT 2
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_UINTPTR_T 8
#define SIZEOF_TIME_T 8
#define SIZEOF_FLOAT 4
#define SIZEOF_DOUBLE 8
#define SIZEOF_WCHAR_T 2
#define SIZEOF__BOOL 1
#define ALIGNOF_MAX_ALIGN_T 8

#define HAVE_WCHAR_H 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_SYS_STAT_H 1

/* The interpreter's own allocator and thread ids, as in its release build. */
#define WITH_PYMALLOC 1
#define PY_HAVE_THREAD_NATIVE_ID 1

#endif
