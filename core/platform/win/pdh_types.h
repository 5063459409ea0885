// Performance-counter handles, status codes and array items, laid out as on
// 64-bit Windows.
#pragma once

#include <cstddef>

#include "platform/win/file_types.h"
#include "platform/win/types.h"

namespace hostlens::win {

using PDH_STATUS = LONG;
using PDH_HQUERY = HANDLE;
using PDH_HCOUNTER = HANDLE;
using DWORD_PTR = ULONG_PTR;
using LONGLONG = std::int64_t;

constexpr auto pdh_status(DWORD code) {
  return static_cast<PDH_STATUS>(code);
}

// Counter value statuses (CStatus) and function results.
constexpr PDH_STATUS PDH_CSTATUS_VALID_DATA = 0x00000000;
constexpr PDH_STATUS PDH_CSTATUS_NEW_DATA = 0x00000001;
constexpr PDH_STATUS PDH_CSTATUS_NO_INSTANCE = pdh_status(0x800007D1);
constexpr PDH_STATUS PDH_MORE_DATA = pdh_status(0x800007D2);
constexpr PDH_STATUS PDH_NO_DATA = pdh_status(0x800007D5);
constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = pdh_status(0xC0000BB8);
constexpr PDH_STATUS PDH_CSTATUS_NO_COUNTER = pdh_status(0xC0000BB9);
constexpr PDH_STATUS PDH_CSTATUS_INVALID_DATA = pdh_status(0xC0000BBA);
constexpr PDH_STATUS PDH_INVALID_HANDLE = pdh_status(0xC0000BBC);
constexpr PDH_STATUS PDH_INVALID_ARGUMENT = pdh_status(0xC0000BBD);
constexpr PDH_STATUS PDH_CSTATUS_BAD_COUNTERNAME = pdh_status(0xC0000BC0);

// Formats of PdhGetFormattedCounterArrayW.
constexpr DWORD PDH_FMT_LONG = 0x00000100;
constexpr DWORD PDH_FMT_DOUBLE = 0x00000200;
constexpr DWORD PDH_FMT_LARGE = 0x00000400;

struct PDH_FMT_COUNTERVALUE {
  DWORD CStatus;
  union {
    LONG longValue;
    double doubleValue;
    LONGLONG largeValue;
    const char* AnsiStringValue;
    const WCHAR* WideStringValue;
  };
};
static_assert(sizeof(PDH_FMT_COUNTERVALUE) == 16);

// One instance of a formatted counter array. The name points into the same
// buffer: pdh stores the names after the last item.
struct PDH_FMT_COUNTERVALUE_ITEM_W {
  WCHAR* szName;
  PDH_FMT_COUNTERVALUE FmtValue;
};
static_assert(sizeof(PDH_FMT_COUNTERVALUE_ITEM_W) == 24);
static_assert(offsetof(PDH_FMT_COUNTERVALUE_ITEM_W, FmtValue.CStatus) == 8);
static_assert(offsetof(PDH_FMT_COUNTERVALUE_ITEM_W, FmtValue.doubleValue) == 16);

struct PDH_RAW_COUNTER {
  DWORD CStatus;
  FILETIME TimeStamp;
  LONGLONG FirstValue;
  LONGLONG SecondValue;
  DWORD MultiCount;
};
static_assert(sizeof(PDH_RAW_COUNTER) == 40);
static_assert(offsetof(PDH_RAW_COUNTER, FirstValue) == 16);

struct PDH_RAW_COUNTER_ITEM_W {
  WCHAR* szName;
  PDH_RAW_COUNTER RawValue;
};
static_assert(sizeof(PDH_RAW_COUNTER_ITEM_W) == 48);

}  // namespace hostlens::win
