// What the kernel32 stand-in answers beyond the contract: its working-set
// figure, its own message texts and the codes errno becomes; the rest of the
// operations' contracts are in contract/.
#include "platform/host/kernel32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/linux/last_error.h"
#include "platform/linux/readers/proc_files.h"
#include "platform/scoped_handle.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

using platform::HostKernel32;

std::uint64_t resident_bytes_of_statm() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size_pages = 0;
  std::uint64_t resident_pages = 0;
  statm >> size_pages >> resident_pages;
  return resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// The working set is the resident size statm reports (the contract's
// other figures are in contract/). The resident size moves while the test
// runs (more so under the sanitizers' allocators), so the figure is held
// between a statm read before and one after.
TEST(LinuxProcessMemory, WorkingSetIsTheResidentSizeOfStatm) {
  HostKernel32 api;
  const auto pid = static_cast<win::DWORD>(::getpid());
  const platform::ScopedHandle process(
      api, api.OpenProcess(win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ, win::FALSE, pid));
  ASSERT_TRUE(process.valid());
  win::PROCESS_MEMORY_COUNTERS counters{};
  const std::uint64_t before = resident_bytes_of_statm();
  ASSERT_EQ(api.GetProcessMemoryInfo(process.get(), &counters, sizeof(counters)), win::TRUE);
  const std::uint64_t after = resident_bytes_of_statm();
  ASSERT_GT(before, 0u);
  const std::uint64_t slack = 256 * 1024;
  EXPECT_GE(counters.WorkingSetSize + slack, std::min(before, after));
  EXPECT_LE(counters.WorkingSetSize, std::max(before, after) + slack);
}

// The command name of a stat record may hold spaces and parentheses; the
// fields are counted after its last ")".
TEST(LinuxStatRecord, FieldsAreCountedAfterTheCommandName) {
  using platform::linux_host::StatRecord;
  const StatRecord stat("42 (a) b (c) S 7 42 42 0 -1\n");
  const std::pair<int, std::optional<std::string_view>> cases[] = {
      {3, "S"}, {4, "7"}, {8, "-1"}, {9, std::nullopt}, {2, std::nullopt}, {40, std::nullopt},
  };
  for (const auto& [field, text] : cases) EXPECT_EQ(stat.field(field), text) << field;
  EXPECT_EQ(stat.number(4), 7u);
  EXPECT_EQ(stat.number(8), std::nullopt);  // not a count
  EXPECT_EQ(StatRecord("42 (no end").field(3), std::nullopt);
  EXPECT_EQ(StatRecord("1 (x)  S  5").field(4), "5");
  const StatRecord copied = stat;  // the fields stay those of the copy's own text
  EXPECT_EQ(copied.field(4), "7");

  // A name may hold ") (" and a newline: any byte but NUL is allowed in it.
  const StatRecord tricky("42 (x) (y\nz) S 7 42 42 0 -1\n");
  EXPECT_EQ(tricky.field(3), "S");
  EXPECT_EQ(tricky.number(4), 7u);
}

// The same with the kernel writing the record: a child names itself so.
TEST(LinuxStatRecord, ReadsTheRecordOfAProcessNamedWithParenthesesAndANewline) {
  using platform::linux_host::read_record_file_at;
  using platform::linux_host::StatRecord;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_NAME, "x) (y\nz) R 1");
    (void)!::write(ready[1], "", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  const bool named = ::read(ready[0], &byte, 1) == 1;
  const std::string folder = "/proc/" + std::to_string(child);
  const auto text = read_record_file_at(AT_FDCWD, (folder + "/stat").c_str());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_TRUE(named);
  ASSERT_TRUE(text);
  ASSERT_NE(text->find("(x) (y\nz) R 1)"), std::string::npos) << *text;
  const StatRecord stat(*text);
  EXPECT_EQ(stat.field(3).value_or("").size(), 1u);  // a state letter
  EXPECT_EQ(stat.number(4), static_cast<std::uint64_t>(::getpid()));
  EXPECT_EQ(stat.number(5), static_cast<std::uint64_t>(::getpgrp()));
}

TEST(LinuxFormatMessage, AnswersWin32CodesAndTheirHresults) {
  HostKernel32 api;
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
  HostKernel32 api;
  const std::pair<int, const char*> cases[] = {
      {ENOENT, "The system cannot find the file specified. (os error 2)"},
      {ENOTDIR, "The directory name is invalid. (os error 267)"},
      {EACCES, "Access is denied. (os error 5)"},
      {ENAMETOOLONG, "The filename or extension is too long. (os error 206)"},
      {EIO, "The request could not be performed because of an I/O device error. (os error 1117)"},
      {EMFILE, "The system cannot open the file. (os error 4)"},
      {ENFILE, "The system cannot open the file. (os error 4)"},
  };
  for (const auto& [error_number, text] : cases) {
    const auto code = platform::linux_host::win32_code_from_errno(error_number);
    EXPECT_EQ(os_error_text(api, IoError::from_os_code(static_cast<std::int32_t>(code))), text)
        << error_number;
  }
}

}  // namespace
}  // namespace hostlens
