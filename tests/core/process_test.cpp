#include "src/process.h"

#include <gtest/gtest.h>

#include <numeric>
#include <tuple>

#include "fake_kernel32.h"
#include "src/process_samples.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;
using testing::FakeProcess;

constexpr PathStyle kWindows = PathStyle::Windows;

FakeKernel32 host_with_ids(std::size_t count) {
  FakeKernel32 host;
  host.ids.resize(count);
  std::iota(host.ids.begin(), host.ids.end(), 1u);
  for (const auto id : host.ids) host.processes[id] = FakeProcess{};
  return host;
}

TEST(ListProcesses, GrowsTheIdBufferOnlyWhenItCameBackFull) {
  FakeKernel32 below = host_with_ids(1023);
  ASSERT_TRUE(list_processes(below, kWindows).ok());
  EXPECT_EQ(below.enum_slot_counts, (std::vector<win::DWORD>{1024}));

  FakeKernel32 full = host_with_ids(1024);
  const auto listed = list_processes(full, kWindows);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(full.enum_slot_counts, (std::vector<win::DWORD>{1024, 2048}));
  EXPECT_EQ(listed.value().size(), 1024u);
}

TEST(ListProcesses, SkipsIdZeroAndProcessesThatCannotBeOpened) {
  FakeKernel32 host;
  host.ids = {0, 4, 8, 12};
  host.processes[0] = FakeProcess{};
  host.processes[4] = FakeProcess{.openable = false};
  host.processes[8] = FakeProcess{
      .parent = 0x1'0000'0004, .image = u"C:\\Windows\\System32\\svchost.exe", .working_set = 4096};
  host.processes[12] = FakeProcess{.image = std::nullopt, .working_set = std::nullopt};

  const auto listed = list_processes(host, kWindows);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 2u);

  const ProcessInfo& svchost = listed.value()[0];
  EXPECT_EQ(svchost.pid, 8u);
  EXPECT_EQ(svchost.ppid, 4u);  // low 32 bits of the parent id
  EXPECT_EQ(svchost.name, "svchost.exe");
  EXPECT_EQ(svchost.exe_path, "C:\\Windows\\System32\\svchost.exe");
  EXPECT_EQ(svchost.cmdline, std::vector<std::string>{svchost.exe_path});
  EXPECT_EQ(svchost.memory_usage, 4096u);
  EXPECT_EQ(svchost.status, ProcessStatus::Running);

  const ProcessInfo& unreadable = listed.value()[1];
  EXPECT_EQ(unreadable.pid, 12u);
  EXPECT_EQ(unreadable.name, "");
  EXPECT_TRUE(unreadable.cmdline.empty());
  EXPECT_EQ(unreadable.memory_usage, 0u);
  EXPECT_EQ(join_command(unreadable.cmdline), "");
  EXPECT_EQ(host.open_handles, 0);
}

TEST(ListProcesses, RetriesImagePathsLongerThanMaxPath) {
  FakeKernel32 host;
  const std::u16string long_path = u"C:\\" + std::u16string(300, u'd') + u"\\tool.exe";
  host.ids = {7};
  host.processes[7] = FakeProcess{.image = long_path};

  const auto listed = list_processes(host, kWindows);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().at(0).name, "tool.exe");
  EXPECT_EQ(listed.value().at(0).exe_path.size(), long_path.size());
  EXPECT_EQ(host.image_buffer_sizes, (std::vector<win::DWORD>{260, 520}));
}

TEST(ListProcesses, GivesUpOnImagePathsBeyondTheLongestPath) {
  FakeKernel32 host;
  host.ids = {7};
  host.processes[7] = FakeProcess{.image = std::u16string(40000, u'x')};
  const auto listed = list_processes(host, kWindows);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().at(0).exe_path, "");
  EXPECT_EQ(host.image_buffer_sizes.back(), 32767u);
}

TEST(ListProcesses, EnumerationFailureIsAWindowsApiError) {
  FakeKernel32 host;
  host.enum_fails = true;
  host.enum_error = 5;
  host.messages[0x80070005] = u"Access is denied.\r\n";
  const auto listed = list_processes(host, kWindows);
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().debug(),
            "WindowsApi(\"EnumProcesses failed: Access is denied. (0x80070005)\")");
}

TEST(FileName, WindowsRuleTakesTheLastOrdinaryComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\Windows\\System32\\svchost.exe", "svchost.exe"},
      {"C:/Program Files/App/app.exe", "app.exe"},
      {"/usr/bin/python3", "python3"},
      {"/tmp/back\\slash name", "slash name"},
      {"C:\\dir\\sub\\", "sub"},
      {"C:\\dir\\.\\", "dir"},
      {"C:\\dir\\..", ""},
      {"C:\\", ""},
      {"C:", ""},
      {"\\", ""},
      {".", ""},
      {"", ""},
      {"\\\\server\\share", ""},
      {"\\\\server\\share\\file.txt", "file.txt"},
      {"\\\\?\\C:\\long\\name.exe", "name.exe"},
      {"\\\\?\\UNC\\server\\share", ""},
      {"\\\\.\\pipe\\name", "name"},
      {"\\Device\\HarddiskVolume2\\x.exe", "x.exe"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(windows_path::file_name(path), name) << path;
    EXPECT_EQ(file_name(PathStyle::Windows, path), name) << path;
  }
}

// A backslash is an ordinary character of a POSIX name, and a drive letter
// an ordinary start of one.
TEST(FileName, PosixRuleSplitsAtSlashesOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/python3", "python3"},
      {"/tmp/back\\slash name", "back\\slash name"},
      {"/tmp/dir\\", "dir\\"},
      {"C:\\Windows\\svchost.exe", "C:\\Windows\\svchost.exe"},
      {"C:", "C:"},
      {"//server/share", "share"},
      {"/opt/app/", "app"},
      {"/opt/./", "opt"},
      {"/opt/..", ""},
      {"/", ""},
      {".", ""},
      {"", ""},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(posix_path::file_name(path), name) << path;
    EXPECT_EQ(file_name(PathStyle::Posix, path), name) << path;
  }
}

TEST(ListProcesses, NamesImagesByTheHostsPathSyntax) {
  FakeKernel32 host;
  host.ids = {7};
  host.processes[7] = FakeProcess{.image = u"/tmp/back\\slash name"};
  const auto posix = list_processes(host, PathStyle::Posix);
  ASSERT_TRUE(posix.ok());
  EXPECT_EQ(posix.value().at(0).name, "back\\slash name");
  const auto found = process_by_pid(host, PathStyle::Posix, 7);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found.value()->name, "back\\slash name");
  EXPECT_EQ(list_processes(host, kWindows).value().at(0).name, "slash name");
}

TEST(JoinCommand, SeparatesElementsWithOneSpace) {
  EXPECT_EQ(join_command({}), "");
  EXPECT_EQ(join_command({"a"}), "a");
  EXPECT_EQ(join_command({"a", "", "b c"}), "a  b c");
}

TEST(ProcessStatusText, NamesEveryStatus) {
  EXPECT_EQ(process_status_text(ProcessStatus::Running), "Running");
  EXPECT_EQ(process_status_text(ProcessStatus::Sleeping), "Sleeping");
  EXPECT_EQ(process_status_text(ProcessStatus::Stopped), "Stopped");
  EXPECT_EQ(process_status_text(ProcessStatus::Zombie), "Zombie");
  EXPECT_EQ(process_status_text(ProcessStatus::Idle), "Idle");
  EXPECT_EQ(process_status_text(ProcessStatus::Unknown), "Unknown");
}

TEST(ProcessByPid, FindsOnlyListedProcesses) {
  FakeKernel32 host;
  host.ids = {4, 8, 12};
  host.processes[4] = FakeProcess{.openable = false};
  host.processes[8] = FakeProcess{.image = u"C:\\a.exe"};
  host.processes[12] = FakeProcess{};

  const auto found = process_by_pid(host, kWindows, 8);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  EXPECT_EQ(found.value()->name, "a.exe");
  for (const std::uint32_t absent : {0u, 4u, 5u}) {
    const auto none = process_by_pid(host, kWindows, absent);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().has_value()) << absent;
  }
  const auto count = count_processes(host);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(count.value(), 2u);

  host.enum_fails = true;
  EXPECT_FALSE(count_processes(host).ok());
}

// The lookup opens the one process and reads it as the list does, whatever
// else runs on the host.
TEST(ProcessByPid, OpensOnlyThatProcessAndGivesTheListsRecord) {
  FakeKernel32 host;
  host.ids = {4, 8, 12};
  host.processes[4] = FakeProcess{.image = u"C:\\x.exe"};
  host.processes[8] = FakeProcess{.parent = 4,
                                  .image = u"C:\\Tools\\b.exe",
                                  .working_set = 8192,
                                  .times = {{0, 0}, {0, 0}},
                                  .creation = 133'000'000'000'000'000};
  host.processes[12] = FakeProcess{};
  const auto listed = list_processes(host, kWindows);
  ASSERT_TRUE(listed.ok());
  const ProcessInfo* in_list = find_process(listed.value(), 8);
  ASSERT_NE(in_list, nullptr);
  EXPECT_EQ(in_list->creation_time, 133'000'000'000'000'000u);

  host.enum_fails = true;  // the lookup does not enumerate
  host.opened_ids.clear();
  const auto found = process_by_pid(host, kWindows, 8);
  ASSERT_TRUE(found.ok());
  ASSERT_TRUE(found.value().has_value());
  const ProcessInfo& record = *found.value();
  EXPECT_EQ(host.opened_ids, std::vector<win::DWORD>{8});
  EXPECT_EQ(host.open_handles, 0);
  EXPECT_EQ(std::tie(record.pid, record.ppid, record.name, record.exe_path, record.cmdline,
                     record.memory_usage, record.start_time, record.creation_time, record.status),
            std::tie(in_list->pid, in_list->ppid, in_list->name, in_list->exe_path,
                     in_list->cmdline, in_list->memory_usage, in_list->start_time,
                     in_list->creation_time, in_list->status));
}

// see: Windows finds ids in a handle table that ignores their two low bits,
// so OpenProcess(9) opens process 8; process 9 does not exist.
TEST(ProcessByPid, AnIdThatOpensAnotherProcessIsNone) {
  FakeKernel32 host;
  host.ids = {8};
  host.processes[8] = FakeProcess{.image = u"C:\\a.exe"};
  host.aliases[9] = 8;
  const auto found = process_by_pid(host, kWindows, 9);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found.value().has_value());
  EXPECT_EQ(host.open_handles, 0);
}

// A process that is gone or refuses access is left out; a failure to open
// it that is the caller's own (no handles or descriptors, no memory) fails
// the query instead of giving a list that looks complete.
TEST(ListProcesses, OnlyTheProcessesOwnFailuresLeaveItOut) {
  struct Case {
    win::DWORD open_error;
    const char* failure;  // nullptr: the process is left out
  };
  const Case cases[] = {
      {win::ERROR_ACCESS_DENIED, nullptr},
      {win::ERROR_INVALID_PARAMETER, nullptr},
      {win::ERROR_TOO_MANY_OPEN_FILES,
       "WindowsApi(\"OpenProcess(8) failed: The system cannot open the file. (0x80070004)\")"},
      {win::ERROR_NOT_ENOUGH_MEMORY, "WindowsApi(\"OpenProcess(8) failed: 0x80070008\")"},
  };
  for (const Case& c : cases) {
    FakeKernel32 host;
    host.ids = {4, 8};
    host.processes[4] = FakeProcess{};
    host.processes[8] = FakeProcess{.openable = false, .open_error = c.open_error};
    host.messages[0x80070004] = u"The system cannot open the file.\r\n";

    const auto listed = list_processes(host, kWindows);
    const auto count = count_processes(host);
    const auto found = process_by_pid(host, kWindows, 8);
    const auto sampled = sample_processes(host);
    if (c.failure == nullptr) {
      ASSERT_TRUE(listed.ok() && count.ok() && found.ok() && sampled.ok()) << c.open_error;
      EXPECT_EQ(listed.value().size(), 1u);
      EXPECT_EQ(count.value(), 1u);
      EXPECT_FALSE(found.value().has_value());
      EXPECT_EQ(sampled.value().size(), 1u);
    } else {
      ASSERT_FALSE(listed.ok() || count.ok() || found.ok() || sampled.ok()) << c.open_error;
      for (const Error* error :
           {&listed.error(), &count.error(), &found.error(), &sampled.error()}) {
        EXPECT_EQ(error->debug(), c.failure) << c.open_error;
      }
    }
    EXPECT_EQ(host.open_handles, 0);
  }
}

TEST(SampleProcesses, SamplesTheProcessesTheListListsWithoutTheirImages) {
  FakeKernel32 host;
  host.ids = {0, 4, 8, 12};
  host.processes[0] = FakeProcess{};
  host.processes[4] = FakeProcess{.openable = false};
  host.processes[8] = FakeProcess{.parent = 0x1'0000'0004,
                                  .image = u"C:\\Windows\\System32\\svchost.exe",
                                  .working_set = 4096,
                                  .times = {{30, 12}, {30, 12}}};
  host.processes[12] = FakeProcess{.image = std::nullopt, .working_set = std::nullopt};

  const auto samples = sample_processes(host);
  ASSERT_TRUE(samples.ok());
  EXPECT_EQ(host.open_handles, 0);
  EXPECT_TRUE(host.image_buffer_sizes.empty());
  ASSERT_EQ(samples.value().size(), 2u);
  // Kernel plus user time, from 100 ns units to nanoseconds.
  EXPECT_EQ(samples.value()[0],
            (ProcessSample{.pid = 8, .ppid = 4, .memory_usage = 4096, .processor_time = 4200}));
  EXPECT_EQ(samples.value()[1], (ProcessSample{.pid = 12}));

  const auto listed = list_processes(host, kWindows);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), samples.value().size());
  for (std::size_t i = 0; i < listed.value().size(); ++i) {
    EXPECT_EQ(listed.value()[i].pid, samples.value()[i].pid);
    EXPECT_EQ(listed.value()[i].ppid, samples.value()[i].ppid);
    EXPECT_EQ(listed.value()[i].memory_usage, samples.value()[i].memory_usage);
  }
}

TEST(SampleProcesses, FailsAsTheListDoesWhenTheIdsCannotBeRead) {
  FakeKernel32 host;
  host.enum_fails = true;
  const auto samples = sample_processes(host);
  ASSERT_FALSE(samples.ok());
  EXPECT_EQ(samples.error().debug(), list_processes(host, kWindows).error().debug());
}

}  // namespace
}  // namespace hostlens
