#include "src/memory.h"

#include <gtest/gtest.h>

#include "fake_kernel32.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;

TEST(ReadMemoryInfo, DerivesUsedAndFreeFromTotalAndAvailable) {
  FakeKernel32 api;
  win::MEMORYSTATUSEX status{};
  status.dwMemoryLoad = 37;
  status.ullTotalPhys = 16'000;
  status.ullAvailPhys = 10'080;
  api.memory_status = status;

  const auto info = read_memory_info(api);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value().total, 16'000u);
  EXPECT_EQ(info.value().available, 10'080u);
  EXPECT_EQ(info.value().free, info.value().available);
  EXPECT_EQ(info.value().used, 5'920u);
  EXPECT_EQ(info.value().used + info.value().available, info.value().total);
  EXPECT_EQ(info.value().usage_percent, 37.0);
}

TEST(ReadMemoryInfo, FailureCarriesTheWindowsErrorText) {
  FakeKernel32 api;
  api.memory_error = win::ERROR_ACCESS_DENIED;
  api.messages[0x80070005] = u"Access is denied.\r\n";

  const auto info = read_memory_info(api);
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().kind(), Error::Kind::WindowsApi);
  EXPECT_EQ(info.error().text(), "GlobalMemoryStatusEx failed: Access is denied. (0x80070005)");
}

}  // namespace
}  // namespace hostlens
