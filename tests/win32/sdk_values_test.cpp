// Our Win32 constants that the SDK declares as objects, not as compile-time
// constants, so that the layout check cannot compare them.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win/etw_types.h"

namespace hostlens::ours {
constexpr win::TRACEHANDLE kInvalidProcessTraceHandle = win::INVALID_PROCESSTRACE_HANDLE;
}  // namespace hostlens::ours

// The SDK's GUIDs are defined here, not only declared.
#define INITGUID
// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens {
namespace {

TEST(SdkValues, SystemTraceControlGuid) {
  static_assert(sizeof(win::SystemTraceControlGuid) == sizeof(::SystemTraceControlGuid));
  EXPECT_EQ(std::memcmp(&win::SystemTraceControlGuid, &::SystemTraceControlGuid,
                        sizeof(::SystemTraceControlGuid)),
            0);
}

TEST(SdkValues, InvalidProcessTraceHandle) {
  EXPECT_EQ(ours::kInvalidProcessTraceHandle, INVALID_PROCESSTRACE_HANDLE);
}

}  // namespace
}  // namespace hostlens
