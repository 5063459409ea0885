// The Linux stand-in keeps the Windows contracts the core relies on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/kernel32_linux.h"
#include "platform/linux/last_error.h"
#include "platform/scoped_handle.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

using platform::linux_host::LinuxKernel32;

constexpr win::DWORD kQueryAndRead = win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ;

TEST(LinuxEnumProcesses, FillsAtMostTheGivenSlots) {
  LinuxKernel32 api;
  std::vector<win::DWORD> two(2, 0);
  win::DWORD bytes = 0;
  ASSERT_EQ(api.EnumProcesses(two.data(), 8, &bytes), win::TRUE);
  EXPECT_EQ(bytes, 8u);

  std::vector<win::DWORD> many(1 << 16, 0);
  ASSERT_EQ(api.EnumProcesses(many.data(), static_cast<win::DWORD>(many.size() * 4), &bytes),
            win::TRUE);
  many.resize(bytes / 4);
  EXPECT_NE(std::find(many.begin(), many.end(), static_cast<win::DWORD>(::getpid())), many.end());
}

TEST(LinuxOpenProcess, FailsWithWindowsCodes) {
  LinuxKernel32 api;
  EXPECT_EQ(api.OpenProcess(kQueryAndRead, win::FALSE, 0), nullptr);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER);
  // Above the kernel's pid limit, so never a live process.
  EXPECT_EQ(api.OpenProcess(kQueryAndRead, win::FALSE, 0x7FFFFFF0), nullptr);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER);
}

TEST(LinuxProcessQueries, AnswerForTheCurrentProcess) {
  LinuxKernel32 api;
  const auto pid = static_cast<win::DWORD>(::getpid());
  const platform::ScopedHandle process(api, api.OpenProcess(kQueryAndRead, win::FALSE, pid));
  ASSERT_TRUE(process.valid());

  win::PROCESS_BASIC_INFORMATION basic{};
  ASSERT_EQ(api.NtQueryInformationProcess(process.get(), win::ProcessBasicInformation, &basic,
                                          sizeof(basic), nullptr),
            0);
  EXPECT_EQ(basic.InheritedFromUniqueProcessId, static_cast<win::ULONG_PTR>(::getppid()));

  std::u16string name(win::MAX_PATH, u'\0');
  win::DWORD size = win::MAX_PATH;
  ASSERT_EQ(api.QueryFullProcessImageNameW(process.get(), 0, name.data(), &size), win::TRUE);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(name[size], u'\0');

  win::DWORD tiny = 2;
  EXPECT_EQ(api.QueryFullProcessImageNameW(process.get(), 0, name.data(), &tiny), win::FALSE);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);

  win::PROCESS_MEMORY_COUNTERS counters{};
  ASSERT_EQ(api.GetProcessMemoryInfo(process.get(), &counters, sizeof(counters)), win::TRUE);
  EXPECT_GT(counters.WorkingSetSize, 0u);
  // The resident size statm reports, read just after; this test allocates
  // nothing in between worth a page count.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  ASSERT_TRUE(statm >> size_pages >> resident_pages);
  const auto statm_bytes = resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  EXPECT_NEAR(static_cast<double>(counters.WorkingSetSize), static_cast<double>(statm_bytes),
              256.0 * 1024);
}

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

// What list_dir and the other messages show for a failed stand-in call.
TEST(LinuxErrors, EachErrnoBecomesTheWindowsCodeAndItsText) {
  LinuxKernel32 api;
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "The system cannot find the file specified. (os error 2)"},
      {ENOTDIR, "The directory name is invalid. (os error 267)"},
      {EACCES, "Access is denied. (os error 5)"},
      {ENAMETOOLONG, "The filename or extension is too long. (os error 206)"},
      {EIO, "The request could not be performed because of an I/O device error. (os error 1117)"},
  };
  for (const auto& [error_number, text] : cases) {
    const auto code = platform::linux_host::win32_code_from_errno(error_number);
    EXPECT_EQ(os_error_text(api, IoError::from_os_code(static_cast<std::int32_t>(code))), text)
        << error_number;
  }
}

}  // namespace
}  // namespace hostlens
