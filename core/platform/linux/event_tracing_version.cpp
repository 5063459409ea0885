#include <sys/random.h>

#include <array>
#include <cstring>
#include <optional>

#include "platform/host/event_tracing.h"
#include "platform/linux/last_error.h"

namespace hostlens::platform::linux_host {
namespace {

// The version the stand-in reports: Windows 10.0, no service pack.
constexpr win::DWORD kMajorVersion = 10;
constexpr win::DWORD kMinorVersion = 0;
constexpr win::DWORD kBuildNumber = 0;
constexpr win::DWORD kPlatformNt = 2;

constexpr win::HRESULT E_FAIL = static_cast<win::HRESULT>(0x80004005u);
constexpr unsigned kConditionBits = 3;
constexpr win::DWORD kSupportedTypes = win::VER_MINORVERSION | win::VER_MAJORVERSION |
                                       win::VER_BUILDNUMBER | win::VER_PLATFORMID |
                                       win::VER_SERVICEPACKMINOR | win::VER_SERVICEPACKMAJOR;

// The condition stored for a type: each type bit i keeps three bits at 3 i.
win::BYTE condition_of(win::ULONGLONG mask, win::DWORD type) {
  const auto index = static_cast<unsigned>(__builtin_ctz(type));
  return static_cast<win::BYTE>((mask >> (index * kConditionBits)) & 0x7u);
}

std::optional<bool> holds(win::BYTE condition, int comparison) {
  switch (condition) {
    case win::VER_EQUAL: return comparison == 0;
    case win::VER_GREATER: return comparison > 0;
    case win::VER_GREATER_EQUAL: return comparison >= 0;
    case win::VER_LESS: return comparison < 0;
    case win::VER_LESS_EQUAL: return comparison <= 0;
    default: return std::nullopt;
  }
}

int compare(win::DWORD actual, win::DWORD wanted) {
  return actual < wanted ? -1 : (actual > wanted ? 1 : 0);
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::HRESULT HostEventTracing::CoCreateGuid(win::GUID* guid) {
  if (guid == nullptr) return static_cast<win::HRESULT>(0x80070057u);  // E_INVALIDARG
  std::array<unsigned char, sizeof(win::GUID)> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return E_FAIL;
  std::memcpy(guid, bytes.data(), bytes.size());
  // A version 4 (random) GUID of the standard variant.
  guid->Data3 = static_cast<win::WORD>((guid->Data3 & 0x0FFFu) | 0x4000u);
  guid->Data4[0] = static_cast<win::BYTE>((guid->Data4[0] & 0x3Fu) | 0x80u);
  return win::S_OK;
}

win::ULONGLONG HostEventTracing::VerSetConditionMask(win::ULONGLONG condition_mask,
                                                     win::DWORD type_mask, win::BYTE condition) {
  for (unsigned index = 0; index < 8; ++index) {
    if ((type_mask & (1u << index)) == 0) continue;
    const unsigned shift = index * kConditionBits;
    condition_mask &= ~(win::ULONGLONG{0x7} << shift);
    condition_mask |= win::ULONGLONG{condition & 0x7u} << shift;
  }
  return condition_mask;
}

win::BOOL HostEventTracing::VerifyVersionInfoA(win::OSVERSIONINFOEXA* version_info,
                                               win::DWORD type_mask,
                                               win::DWORDLONG condition_mask) {
  if (version_info == nullptr || type_mask == 0 || (type_mask & ~kSupportedTypes) != 0) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  // Major version, minor version and service pack compare as one number,
  // under the condition of the most significant of them that is asked for.
  struct Part {
    win::DWORD type;
    win::DWORD actual;
    win::DWORD wanted;
  };
  const std::array<Part, 4> ranked = {{
      {win::VER_MAJORVERSION, kMajorVersion, version_info->dwMajorVersion},
      {win::VER_MINORVERSION, kMinorVersion, version_info->dwMinorVersion},
      {win::VER_SERVICEPACKMAJOR, 0, version_info->wServicePackMajor},
      {win::VER_SERVICEPACKMINOR, 0, version_info->wServicePackMinor},
  }};
  std::optional<win::BYTE> ranked_condition;
  int ranked_comparison = 0;
  for (const Part& part : ranked) {
    if ((type_mask & part.type) == 0) continue;
    if (!ranked_condition) ranked_condition = condition_of(condition_mask, part.type);
    if (ranked_comparison == 0) ranked_comparison = compare(part.actual, part.wanted);
  }

  bool satisfied = true;
  const auto check = [&](win::BYTE condition, int comparison) {
    const auto result = holds(condition, comparison);
    if (!result) return false;
    satisfied = satisfied && *result;
    return true;
  };
  if (ranked_condition && !check(*ranked_condition, ranked_comparison)) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  if ((type_mask & win::VER_BUILDNUMBER) != 0 &&
      !check(condition_of(condition_mask, win::VER_BUILDNUMBER),
             compare(kBuildNumber, version_info->dwBuildNumber))) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  if ((type_mask & win::VER_PLATFORMID) != 0 &&
      !check(condition_of(condition_mask, win::VER_PLATFORMID),
             compare(kPlatformNt, version_info->dwPlatformId))) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  if (!satisfied) return fail_with(win::FALSE, win::ERROR_OLD_WIN_VERSION);
  return win::TRUE;
}

}  // namespace hostlens::platform
