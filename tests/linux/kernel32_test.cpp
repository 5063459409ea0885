// The stand-in's own message texts: Win32 codes and the HRESULTs made of
// them; the rest of the operations' contracts are in contract/.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/kernel32_linux.h"

namespace hostlens {
namespace {

using platform::linux_host::LinuxKernel32;

TEST(LinuxFormatMessage, AnswersWin32CodesAndTheirHresults) {
  LinuxKernel32 api;
  std::u16string buffer(64, u'\0');
  const auto flags = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;
  const win::DWORD length = api.FormatMessageW(flags, nullptr, 0x80070005, 0, buffer.data(),
                                               static_cast<win::DWORD>(buffer.size()), nullptr);
  EXPECT_EQ(buffer.substr(0, length), u"Access is denied.\r\n");
  EXPECT_EQ(api.FormatMessageW(flags, nullptr, 0x80004005, 0, buffer.data(), 64, nullptr), 0u);
  EXPECT_EQ(api.GetLastError(), win::ERROR_MR_MID_NOT_FOUND);
}

}  // namespace
}  // namespace hostlens
