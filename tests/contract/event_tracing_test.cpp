// What the core relies on of the event-tracing operations: the version
// check that chooses the session's form, GUID creation, the handle checks
// of the consumer calls and the event-decoding answers for an event of no
// known provider. VerifyVersionInfoA leaves its failure in the thread's last
// error, which the host's kernel32 reads. Sessions themselves need administrator rights (root on
// Linux, where linux/event_tracing_test.cpp runs them).
#include <gtest/gtest.h>

#include "implementations.h"
#include "platform/host.h"
#include "support/test_host.h"
#include "support/wine_stub.h"

namespace hostlens::contract {
namespace {

using test_host::running_under_wine;

template <class Api>
class EventTracingCalls : public ::testing::Test {
 protected:
  // Whether the system is at least the version given.
  win::BOOL at_least(win::DWORD major, win::DWORD minor) {
    win::OSVERSIONINFOEXA wanted{};
    wanted.dwOSVersionInfoSize = sizeof(wanted);
    wanted.dwMajorVersion = major;
    wanted.dwMinorVersion = minor;
    win::ULONGLONG conditions = 0;
    conditions =
        api_.VerSetConditionMask(conditions, win::VER_MAJORVERSION, win::VER_GREATER_EQUAL);
    conditions =
        api_.VerSetConditionMask(conditions, win::VER_MINORVERSION, win::VER_GREATER_EQUAL);
    return api_.VerifyVersionInfoA(&wanted, win::VER_MAJORVERSION | win::VER_MINORVERSION,
                                   conditions);
  }

  Api api_;
};
TYPED_TEST_SUITE(EventTracingCalls, EventTracingImplementations);

TYPED_TEST(EventTracingCalls, ConditionMasksKeepThreeBitsPerType) {
  auto& api = this->api_;
  EXPECT_EQ(api.VerSetConditionMask(0, win::VER_MINORVERSION, win::VER_EQUAL), 0x1u);
  EXPECT_EQ(api.VerSetConditionMask(0, win::VER_MAJORVERSION, win::VER_GREATER_EQUAL), 0x18u);
  EXPECT_EQ(api.VerSetConditionMask(0x18, win::VER_SERVICEPACKMAJOR, win::VER_LESS), 0x20018u);
}

TYPED_TEST(EventTracingCalls, VersionCheckPassesForWindows8AndFailsForAFutureVersion) {
  EXPECT_EQ(this->at_least(6, 2), win::TRUE);
  EXPECT_EQ(this->at_least(99, 0), win::FALSE);
  EXPECT_EQ(platform::host_kernel32().GetLastError(), win::ERROR_OLD_WIN_VERSION);
}

TYPED_TEST(EventTracingCalls, CoCreateGuidMakesDistinctRandomGuids) {
  win::GUID first{};
  win::GUID second{};
  ASSERT_EQ(this->api_.CoCreateGuid(&first), win::S_OK);
  ASSERT_EQ(this->api_.CoCreateGuid(&second), win::S_OK);
  EXPECT_FALSE(first == second);
  EXPECT_EQ(first.Data3 >> 12, 4);         // version 4: random
  EXPECT_EQ(first.Data4[0] & 0xC0, 0x80);  // the standard variant
}

TYPED_TEST(EventTracingCalls, ConsumerCallsRefuseAnInvalidHandle) {
  auto& api = this->api_;
  EXPECT_EQ(api.CloseTrace(win::INVALID_PROCESSTRACE_HANDLE), win::ERROR_INVALID_HANDLE);
  win::TRACEHANDLE handle = win::INVALID_PROCESSTRACE_HANDLE;
  const win::ULONG processed = api.ProcessTrace(&handle, 1, nullptr, nullptr);
  if (!test_host::wine_lies_about("ProcessTrace (ERROR_CALL_NOT_IMPLEMENTED)")) {
    EXPECT_EQ(processed, win::ERROR_INVALID_HANDLE);
  }
}

TYPED_TEST(EventTracingCalls, AnEventOfNoKnownProviderHasNoLayout) {
  auto& api = this->api_;
  win::EVENT_RECORD event{};  // the zero GUID names no provider
  win::ULONG size = 0;
  if (running_under_wine()) {
    HOSTLENS_EXPECT_WINE_STUB(api.TdhGetEventInformation(&event, 0, nullptr, nullptr, &size));
    win::PROPERTY_DATA_DESCRIPTOR descriptor{};
    HOSTLENS_EXPECT_WINE_STUB(api.TdhGetPropertySize(&event, 0, nullptr, 1, &descriptor, &size));
    return;
  }
  EXPECT_EQ(api.TdhGetEventInformation(&event, 0, nullptr, nullptr, &size), win::ERROR_NOT_FOUND);
  const std::u16string name = u"size";
  win::PROPERTY_DATA_DESCRIPTOR descriptor{reinterpret_cast<win::ULONGLONG>(name.c_str()), ~0u, 0};
  EXPECT_EQ(api.TdhGetPropertySize(&event, 0, nullptr, 1, &descriptor, &size),
            win::ERROR_NOT_FOUND);
}

}  // namespace
}  // namespace hostlens::contract
