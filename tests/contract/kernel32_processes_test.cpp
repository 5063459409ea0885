// What the core relies on of the process operations: the id list, opening
// by id, the basic information, image name, working set, times, I/O
// counters and termination.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "implementations.h"
#include "platform/scoped_handle.h"
#include "support/child_mode.h"
#include "support/test_host.h"

namespace hostlens::contract {
namespace {

using platform::ScopedHandle;
using test_host::ChildProcess;
using test_host::current_process_id;
using test_host::wine_lies_about;

constexpr win::DWORD kQueryAndRead = win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ;
// 100 ns units from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000;

std::uint64_t units(const win::FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

std::uint64_t now_as_file_time() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFileTime +
         static_cast<std::uint64_t>(
             std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count()) *
             10;
}

void spin_for(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  volatile std::uint64_t sink = 0;
  while (std::chrono::steady_clock::now() < end) sink = sink + 1;
}

struct Times {
  std::uint64_t creation = 0;
  std::uint64_t cpu = 0;  // kernel and user
};

template <class Api>
class Kernel32Processes : public ::testing::Test {
 protected:
  ScopedHandle open(win::DWORD access, std::uint32_t pid) {
    return ScopedHandle(api_, api_.OpenProcess(access, win::FALSE, pid));
  }

  std::optional<Times> times_of(win::HANDLE process) {
    win::FILETIME creation{}, exit{}, kernel{}, user{};
    if (api_.GetProcessTimes(process, &creation, &exit, &kernel, &user) == win::FALSE) {
      return std::nullopt;
    }
    return Times{units(creation), units(kernel) + units(user)};
  }

  Api api_;
};
TYPED_TEST_SUITE(Kernel32Processes, Kernel32Implementations);

TYPED_TEST(Kernel32Processes, EnumProcessesFillsAtMostTheGivenSlotsAndListsThisProcess) {
  auto& api = this->api_;
  std::vector<win::DWORD> two(2, 0);
  win::DWORD bytes = 0;
  ASSERT_EQ(api.EnumProcesses(two.data(), 8, &bytes), win::TRUE);
  EXPECT_EQ(bytes, 8u);

  std::vector<win::DWORD> many(1 << 16, 0);
  ASSERT_EQ(api.EnumProcesses(many.data(), static_cast<win::DWORD>(many.size() * 4), &bytes),
            win::TRUE);
  EXPECT_LT(bytes, many.size() * 4);
  many.resize(bytes / 4);
  EXPECT_THAT(many, ::testing::Contains(current_process_id()));
}

TYPED_TEST(Kernel32Processes, OpenProcessRefusesTheIdleIdAndIdsOfNoProcess) {
  auto& api = this->api_;
  // The second id is above the highest id either system gives out.
  for (const win::DWORD pid : {0u, 0x7FFFFFF0u}) {
    EXPECT_EQ(api.OpenProcess(kQueryAndRead, win::FALSE, pid), nullptr) << pid;
    EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER) << pid;
  }
}

TYPED_TEST(Kernel32Processes, BasicInformationNamesAChildAndThisProcessAsItsParent) {
  auto& api = this->api_;
  ChildProcess child(test_host::kSleepingChild);
  const ScopedHandle process = this->open(kQueryAndRead, child.pid());
  ASSERT_TRUE(process.valid());

  win::PROCESS_BASIC_INFORMATION basic{};
  win::ULONG returned = 0;
  ASSERT_EQ(api.NtQueryInformationProcess(process.get(), win::ProcessBasicInformation, &basic,
                                          sizeof(basic), &returned),
            0);
  EXPECT_EQ(returned, sizeof(basic));
  EXPECT_EQ(basic.UniqueProcessId, child.pid());
  EXPECT_EQ(basic.InheritedFromUniqueProcessId, current_process_id());

  constexpr auto kInfoLengthMismatch = static_cast<win::NTSTATUS>(0xC0000004);
  EXPECT_EQ(api.NtQueryInformationProcess(process.get(), win::ProcessBasicInformation, &basic,
                                          sizeof(basic) - 8, &returned),
            kInfoLengthMismatch);
}

TYPED_TEST(Kernel32Processes, ImageNameAndWorkingSetOfThisProcess) {
  auto& api = this->api_;
  const ScopedHandle process = this->open(kQueryAndRead, current_process_id());
  ASSERT_TRUE(process.valid());

  std::u16string name(win::MAX_PATH, u'\0');
  win::DWORD size = win::MAX_PATH;
  ASSERT_EQ(api.QueryFullProcessImageNameW(process.get(), 0, name.data(), &size), win::TRUE);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(name[size], u'\0');  // the size leaves out the terminating NUL
  name.resize(size);
  EXPECT_EQ(std::filesystem::path(name).filename(), test_host::current_executable().filename());

  win::DWORD tiny = 2;
  EXPECT_EQ(api.QueryFullProcessImageNameW(process.get(), 0, name.data(), &tiny), win::FALSE);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);

  win::PROCESS_MEMORY_COUNTERS counters{};
  ASSERT_EQ(api.GetProcessMemoryInfo(process.get(), &counters, sizeof(counters)), win::TRUE);
  EXPECT_GT(counters.WorkingSetSize, 0u);
  EXPECT_EQ(api.GetProcessMemoryInfo(process.get(), &counters, sizeof(counters) - 8), win::FALSE);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
}

TYPED_TEST(Kernel32Processes, TimesCountFromStartAndGrowWithWork) {
  const ScopedHandle self = this->open(win::PROCESS_QUERY_INFORMATION, current_process_id());
  ASSERT_TRUE(self.valid());
  spin_for(std::chrono::milliseconds(300));
  const auto own = this->times_of(self.get());
  ASSERT_TRUE(own.has_value());
  EXPECT_GT(own->creation, kUnixEpochAsFileTime);
  EXPECT_LE(own->creation, now_as_file_time());
  EXPECT_GT(own->cpu, 0u);

  ChildProcess child(test_host::kSleepingChild);
  const ScopedHandle other = this->open(win::PROCESS_QUERY_INFORMATION, child.pid());
  ASSERT_TRUE(other.valid());
  const auto child_times = this->times_of(other.get());
  ASSERT_TRUE(child_times.has_value());
  if (!wine_lies_about("another process's times (GetProcessTimes answers the caller's)")) {
    EXPECT_GE(child_times->creation, own->creation);
    EXPECT_LT(child_times->cpu, own->cpu);
  }

  const ScopedHandle no_query = this->open(win::PROCESS_TERMINATE, child.pid());
  ASSERT_TRUE(no_query.valid());
  EXPECT_FALSE(this->times_of(no_query.get()).has_value());
  EXPECT_EQ(this->api_.GetLastError(), win::ERROR_ACCESS_DENIED);
}

TYPED_TEST(Kernel32Processes, IoCountersCountThisProcessesWrites) {
  auto& api = this->api_;
  const ScopedHandle self = this->open(win::PROCESS_QUERY_INFORMATION, current_process_id());
  ASSERT_TRUE(self.valid());
  win::IO_COUNTERS before{};
  ASSERT_EQ(api.GetProcessIoCounters(self.get(), &before), win::TRUE);

  constexpr std::size_t kBytes = 1 << 16;
  const auto path = std::filesystem::temp_directory_path() /
                    ("hostlens-io-" + std::to_string(current_process_id()));
  std::ofstream(path, std::ios::binary) << std::string(kBytes, 'x') << std::flush;
  std::filesystem::remove(path);

  win::IO_COUNTERS after{};
  ASSERT_EQ(api.GetProcessIoCounters(self.get(), &after), win::TRUE);
  if (!wine_lies_about("I/O counters (GetProcessIoCounters answers zeros)")) {
    EXPECT_GT(after.WriteOperationCount, before.WriteOperationCount);
    EXPECT_GE(after.WriteTransferCount - before.WriteTransferCount, kBytes);
  }
}

TYPED_TEST(Kernel32Processes, TerminationNeedsTheRightAndEndsTheProcess) {
  auto& api = this->api_;
  ChildProcess child(test_host::kSleepingChild);
  {
    const ScopedHandle query_only = this->open(win::PROCESS_QUERY_LIMITED_INFORMATION, child.pid());
    ASSERT_TRUE(query_only.valid());
    EXPECT_EQ(api.TerminateProcess(query_only.get(), 1), win::FALSE);
    EXPECT_EQ(api.GetLastError(), win::ERROR_ACCESS_DENIED);
  }
  const ScopedHandle terminable = this->open(win::PROCESS_TERMINATE, child.pid());
  ASSERT_TRUE(terminable.valid());
  EXPECT_EQ(api.TerminateProcess(terminable.get(), 1), win::TRUE);
  EXPECT_TRUE(child.ends_within(std::chrono::seconds(10)));
}

TYPED_TEST(Kernel32Processes, ClosingNoHandleFails) {
  EXPECT_EQ(this->api_.CloseHandle(nullptr), win::FALSE);
  EXPECT_EQ(this->api_.GetLastError(), win::ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace hostlens::contract
