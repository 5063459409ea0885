// Drive types and the figures of the volume queries.
#pragma once

#include "platform/win/types.h"

namespace hostlens::win {

constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// The volume did not answer (a drive without media, a stalled file system).
constexpr DWORD ERROR_NOT_READY = 21;
// GetVolumeInformationW was given a path that is no volume's root.
constexpr DWORD ERROR_DIR_NOT_ROOT = 144;

// File-system flags of GetVolumeInformationW.
constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x00000001;
constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x00000002;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000;

// A 64-bit count passed by pointer; the system's union of two 32-bit halves
// and one 64-bit part, of which only the whole is used here.
struct ULARGE_INTEGER {
  ULONGLONG QuadPart;
};
static_assert(sizeof(ULARGE_INTEGER) == 8);

}  // namespace hostlens::win
