// The one place that includes the Windows SDK. Each win32/ source includes
// it last, after every header of ours: the SDK defines many of our own Win32
// names (TRUE, MAX_PATH, the ERROR_*, PROCESS_*, DRIVE_* and PDH_* families)
// as macros, so none of them can be written after this header. The code that
// follows it speaks the SDK's names; sdk_cast.h bridges the two.
#pragma once

#ifndef _WIN64
#error "hostlens is built for 64-bit Windows only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// clang-format off
// Winsock 2 before windows.h, and ws2tcpip.h before iphlpapi.h: only then
// does iphlpapi.h declare the extended TCP statistics.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <evntcons.h>
#include <evntrace.h>
#include <intrin.h>
#include <iphlpapi.h>
#include <objbase.h>
#include <pdh.h>
#include <pdhmsg.h>
#include <psapi.h>
#include <tdh.h>
#include <winternl.h>
// clang-format on

// psapi.h renames EnumProcesses and GetProcessMemoryInfo to kernel32's K32
// entry points by macro, which would rename the seam's members of the same
// names too. The implementation calls the K32 functions by their own names.
#undef EnumProcesses
#undef GetProcessMemoryInfo
