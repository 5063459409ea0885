// Win32 records and constants of process times, I/O counters and file
// search, with the layouts of 64-bit Windows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/types.h"

namespace hostlens::win {

// A count of 100-nanosecond units, split in two 32-bit halves; as a point in
// time it counts from 1601-01-01 UTC.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);
static_assert(offsetof(FILETIME, dwHighDateTime) == 4);

struct IO_COUNTERS {
  ULONGLONG ReadOperationCount;
  ULONGLONG WriteOperationCount;
  ULONGLONG OtherOperationCount;
  ULONGLONG ReadTransferCount;
  ULONGLONG WriteTransferCount;
  ULONGLONG OtherTransferCount;
};
static_assert(sizeof(IO_COUNTERS) == 48);
static_assert(offsetof(IO_COUNTERS, ReadTransferCount) == 24);
static_assert(offsetof(IO_COUNTERS, WriteTransferCount) == 32);

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;  // the reparse tag, when FILE_ATTRIBUTE_REPARSE_POINT is set
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
static_assert(sizeof(WIN32_FIND_DATAW) == 592);
static_assert(offsetof(WIN32_FIND_DATAW, ftCreationTime) == 4);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeLow) == 32);
static_assert(offsetof(WIN32_FIND_DATAW, dwReserved0) == 36);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);

enum FINDEX_INFO_LEVELS : std::int32_t { FindExInfoStandard = 0, FindExInfoBasic = 1 };
enum FINDEX_SEARCH_OPS : std::int32_t {
  FindExSearchNameMatch = 0,
  FindExSearchLimitToDirectories = 1,
};

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;

// Reparse tags; the name-surrogate bit marks links to another name.
constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;
constexpr DWORD REPARSE_TAG_NAME_SURROGATE_BIT = 0x20000000;

constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

}  // namespace hostlens::win
