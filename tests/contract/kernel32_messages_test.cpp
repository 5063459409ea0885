// What the core relies on of the system's message texts and of the module
// handles it looks them up in.
#include <gtest/gtest.h>

#include <string>

#include "implementations.h"

namespace hostlens::contract {
namespace {

constexpr win::DWORD kFromSystem =
    win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;
constexpr win::DWORD kNoSuchMessage = 0xFFFF;

template <class Api>
class Kernel32Messages : public ::testing::Test {
 protected:
  Api api_;
};
TYPED_TEST_SUITE(Kernel32Messages, Kernel32Implementations);

TYPED_TEST(Kernel32Messages, TextOfAWin32CodeIntoABufferOrAnAllocatedOne) {
  auto& api = this->api_;
  std::u16string buffer(256, u'\0');
  const win::DWORD length =
      api.FormatMessageW(kFromSystem, nullptr, win::ERROR_ACCESS_DENIED, 0, buffer.data(),
                         static_cast<win::DWORD>(buffer.size()), nullptr);
  ASSERT_GT(length, 2u);
  const std::u16string text = buffer.substr(0, length);
  EXPECT_EQ(buffer[length], u'\0');
  EXPECT_TRUE(text.ends_with(u"\r\n"));

  win::WCHAR* allocated = nullptr;
  EXPECT_EQ(api.FormatMessageW(kFromSystem | win::FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                               win::ERROR_ACCESS_DENIED, 0,
                               reinterpret_cast<win::WCHAR*>(&allocated), 0, nullptr),
            length);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::u16string(allocated, length), text);
  EXPECT_EQ(api.LocalFree(allocated), nullptr);

  EXPECT_EQ(api.FormatMessageW(kFromSystem, nullptr, win::ERROR_ACCESS_DENIED, 0, buffer.data(),
                               length, nullptr),
            0u);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
}

TYPED_TEST(Kernel32Messages, ACodeWithoutATextFails) {
  auto& api = this->api_;
  std::u16string buffer(256, u'\0');
  EXPECT_EQ(api.FormatMessageW(kFromSystem, nullptr, kNoSuchMessage, 0, buffer.data(),
                               static_cast<win::DWORD>(buffer.size()), nullptr),
            0u);
  EXPECT_EQ(api.GetLastError(), win::ERROR_MR_MID_NOT_FOUND);
}

TYPED_TEST(Kernel32Messages, NtdllIsLoadedAndKnownByName) {
  auto& api = this->api_;
  const win::HMODULE loaded =
      api.LoadLibraryExA("ntdll.dll", nullptr, win::LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(api.GetModuleHandleW(u"NTDLL.DLL"), loaded);
  EXPECT_EQ(api.FreeLibrary(loaded), win::TRUE);

  EXPECT_EQ(api.LoadLibraryExA("hostlens-no-such-module.dll", nullptr,
                               win::LOAD_LIBRARY_SEARCH_DEFAULT_DIRS),
            nullptr);
  EXPECT_EQ(api.GetLastError(), win::ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace hostlens::contract
