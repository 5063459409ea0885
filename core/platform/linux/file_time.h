// Conversions into FILETIME, the count of 100-nanosecond units that Windows
// uses for durations and, counted from 1601-01-01 UTC, for points in time.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/win/file_types.h"

namespace hostlens::platform::linux_host {

inline constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;
// From 1601-01-01, where FILETIME counts from, to the Unix epoch.
inline constexpr std::uint64_t kUnixEpochAsFileTime = 116'444'736'000'000'000;

inline win::FILETIME to_file_time(std::uint64_t units) {
  return win::FILETIME{static_cast<win::DWORD>(units & 0xFFFF'FFFFu),
                       static_cast<win::DWORD>(units >> 32)};
}

// A point in Unix time as FILETIME; times before 1601 become 0.
inline win::FILETIME unix_time_to_file_time(const timespec& time) {
  const std::int64_t units =
      static_cast<std::int64_t>(time.tv_sec) * static_cast<std::int64_t>(kFileTimeUnitsPerSecond) +
      time.tv_nsec / 100 + static_cast<std::int64_t>(kUnixEpochAsFileTime);
  return to_file_time(units < 0 ? 0 : static_cast<std::uint64_t>(units));
}

}  // namespace hostlens::platform::linux_host
