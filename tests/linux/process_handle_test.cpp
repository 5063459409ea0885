// The stand-in's process handle: the system calls it costs, and that no
// answer it gives mixes the process it was opened for with one that took
// the pid afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/kernel32.h"
#include "platform/linux/kernel_object.h"
#include "platform/linux/process_files.h"
#include "platform/scoped_handle.h"

namespace hostlens {
namespace {

using platform::HostKernel32;
using platform::ScopedHandle;
using platform::linux_host::host_process_files;
using platform::linux_host::open_process;
using platform::linux_host::ProcessFiles;
using platform::linux_host::UniqueFd;

constexpr win::DWORD kListingRights = win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ;

std::uint32_t own_pid() {
  return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::uint64_t> parent_of(HostKernel32& api, win::HANDLE process) {
  win::PROCESS_BASIC_INFORMATION basic{};
  if (api.NtQueryInformationProcess(process, win::ProcessBasicInformation, &basic, sizeof(basic),
                                    nullptr) != 0) {
    return std::nullopt;
  }
  return basic.InheritedFromUniqueProcessId;
}

std::optional<std::u16string> image_of(HostKernel32& api, win::HANDLE process) {
  std::u16string path(win::MAX_PATH, u'\0');
  auto size = static_cast<win::DWORD>(path.size());
  if (api.QueryFullProcessImageNameW(process, 0, path.data(), &size) == win::FALSE) {
    return std::nullopt;
  }
  path.resize(size);
  return path;
}

std::optional<std::uint64_t> working_set_of(HostKernel32& api, win::HANDLE process) {
  win::PROCESS_MEMORY_COUNTERS counters{};
  if (api.GetProcessMemoryInfo(process, &counters, sizeof(counters)) == win::FALSE) {
    return std::nullopt;
  }
  return counters.WorkingSetSize;
}

std::optional<std::uint64_t> creation_of(HostKernel32& api, win::HANDLE process) {
  win::FILETIME creation{}, exit{}, kernel{}, user{};
  if (api.GetProcessTimes(process, &creation, &exit, &kernel, &user) == win::FALSE) {
    return std::nullopt;
  }
  return (std::uint64_t{creation.dwHighDateTime} << 32) | creation.dwLowDateTime;
}

// The host's files, with each call counted.
class CountingFiles final : public ProcessFiles {
 public:
  int stat_opens = 0;
  int stat_reads = 0;
  int image_reads = 0;

  UniqueFd open_stat(std::uint32_t pid) override {
    ++stat_opens;
    return host_process_files().open_stat(pid);
  }
  std::optional<std::string> read_stat(int stat_file) override {
    ++stat_reads;
    return host_process_files().read_stat(stat_file);
  }
  std::optional<std::string> read_image_path(std::uint32_t pid) override {
    ++image_reads;
    return host_process_files().read_image_path(pid);
  }
};

// What the process list asks of each process costs one open of its stat
// file, one read of its executable's link and one read of the file; the
// close is the fourth system call.
TEST(LinuxProcessHandle, TheListsQuestionsCostOneOpenOneLinkAndOneRead) {
  CountingFiles files;
  HostKernel32 api;
  const ScopedHandle process(api, open_process(files, kListingRights, own_pid()));
  ASSERT_TRUE(process.valid());
  EXPECT_EQ(parent_of(api, process.get()), static_cast<std::uint64_t>(::getppid()));
  EXPECT_EQ(image_of(api, process.get()),
            std::filesystem::read_symlink("/proc/self/exe").u16string());
  EXPECT_GT(working_set_of(api, process.get()).value_or(0), 0u);
  EXPECT_GT(creation_of(api, process.get()).value_or(0), 0u);
  EXPECT_EQ(files.stat_opens, 1);
  EXPECT_EQ(files.image_reads, 1);
  EXPECT_EQ(files.stat_reads, 1);

  // A second question of a kind reads the process afresh.
  EXPECT_TRUE(parent_of(api, process.get()).has_value());
  EXPECT_EQ(files.stat_reads, 2);
  EXPECT_TRUE(image_of(api, process.get()).has_value());
  EXPECT_EQ(files.image_reads, 2);
  EXPECT_EQ(files.stat_reads, 3);  // the read that proves the link was this process's
}

// Opened without the right to read, the handle reads the link only when
// asked for the image.
TEST(LinuxProcessHandle, AQueryOnlyHandleReadsNoLinkUntilAsked) {
  CountingFiles files;
  HostKernel32 api;
  const ScopedHandle process(api, open_process(files, win::PROCESS_QUERY_INFORMATION, own_pid()));
  ASSERT_TRUE(process.valid());
  EXPECT_TRUE(creation_of(api, process.get()).has_value());
  EXPECT_EQ(files.image_reads, 0);
  EXPECT_EQ(files.stat_reads, 1);
}

// A /proc of made-up processes in which a pid names one process at a time.
// An open stat file belongs to the process that had the pid when it was
// opened, and reads fail with ESRCH once another process has the pid. After
// each call, `after` may hand a pid to a new process.
class ReusedPidFiles final : public ProcessFiles {
 public:
  struct Process {
    std::uint64_t parent = 0;
    std::string image;
    const char* exit_signal = "17";
  };

  // Gives the pid to a new process; the one that had it is gone.
  void start(std::uint32_t pid, Process process) {
    current_[pid] = Incarnation{++incarnations_, std::move(process)};
  }

  std::function<void(const std::string& call)> after = [](const std::string&) {};

  UniqueFd open_stat(std::uint32_t pid) override {
    UniqueFd file(::eventfd(0, EFD_CLOEXEC));
    opened_[file.get()] = {pid, current_.at(pid).number};
    after("open_stat");
    return file;
  }

  std::optional<std::string> read_stat(int stat_file) override {
    const auto [pid, number] = opened_.at(stat_file);
    const Incarnation& now = current_.at(pid);
    std::optional<std::string> record;
    if (now.number == number) {
      record = stat_record(pid, now.process);
    } else {
      errno = ESRCH;
    }
    after("read_stat");
    return record;
  }

  std::optional<std::string> read_image_path(std::uint32_t pid) override {
    std::string image = current_.at(pid).process.image;
    after("read_image_path");
    return image;
  }

 private:
  struct Incarnation {
    int number = 0;
    Process process;
  };

  // Fields 1 to 52 of a stat record: the parent is field 4, the resident
  // pages field 24, the start time field 22 and the exit signal field 38.
  static std::string stat_record(std::uint32_t pid, const Process& process) {
    std::vector<std::string> fields(53, "1");
    fields[1] = std::to_string(pid);
    fields[2] = "(fake)";
    fields[3] = "S";
    fields[4] = std::to_string(process.parent);
    fields[38] = process.exit_signal;
    std::string record;
    for (std::size_t i = 1; i < fields.size(); ++i)
      record += fields[i] + (i + 1 < fields.size() ? " " : "\n");
    return record;
  }

  std::map<std::uint32_t, Incarnation> current_;
  std::map<int, std::pair<std::uint32_t, int>> opened_;  // stat file to pid and incarnation
  int incarnations_ = 0;
};

const ReusedPidFiles::Process kFirst{.parent = 10, .image = "/usr/bin/first"};
const ReusedPidFiles::Process kSecond{.parent = 20, .image = "/usr/bin/second"};

// Whichever call the pid changes hands after, the open either fails (the
// process it was opened for is gone) or gives a handle whose every answer
// is the first process's.
TEST(LinuxProcessHandle, APidThatChangesHandsWhileOpeningNeverMixesTwoProcesses) {
  for (const std::string call : {"open_stat", "read_image_path", "read_stat"}) {
    ReusedPidFiles files;
    HostKernel32 api;
    files.start(500, kFirst);
    bool reused = false;
    files.after = [&](const std::string& made) {
      if (made == call && !reused) {
        reused = true;
        files.start(500, kSecond);
      }
    };
    const ScopedHandle process(api, open_process(files, kListingRights, 500));
    if (!process.valid()) {
      EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER) << call;
      continue;
    }
    EXPECT_EQ(call, "read_stat");  // the last call: the answers were all read before it
    EXPECT_EQ(parent_of(api, process.get()), 10u);
    EXPECT_EQ(image_of(api, process.get()), u"/usr/bin/first");
  }
}

// Once the handle is open, the first answers of each kind are what was
// read at open; later ones fail rather than describe the new process.
TEST(LinuxProcessHandle, AfterThePidChangesHandsLaterAnswersFail) {
  for (const win::DWORD rights : {kListingRights, win::PROCESS_QUERY_INFORMATION}) {
    ReusedPidFiles files;
    HostKernel32 api;
    files.start(500, kFirst);
    const ScopedHandle process(api, open_process(files, rights, 500));
    ASSERT_TRUE(process.valid());
    EXPECT_EQ(parent_of(api, process.get()), 10u);
    files.start(500, kSecond);

    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(working_set_of(api, process.get()), page);  // one page, read at open
    EXPECT_FALSE(parent_of(api, process.get()).has_value()) << rights;
    if (rights == kListingRights) {
      EXPECT_EQ(image_of(api, process.get()), u"/usr/bin/first");  // read at open
    }
    EXPECT_EQ(image_of(api, process.get()), std::nullopt) << rights;
    EXPECT_EQ(working_set_of(api, process.get()), std::nullopt) << rights;
  }
}

TEST(LinuxProcessHandle, AThreadThatLeadsNoProcessIsNoProcess) {
  ReusedPidFiles files;
  HostKernel32 api;
  files.start(500, kFirst);
  files.start(
      501, ReusedPidFiles::Process{.parent = 10, .image = "/usr/bin/first", .exit_signal = "-1"});
  const ScopedHandle leader(api, open_process(files, kListingRights, 500));
  EXPECT_TRUE(leader.valid());
  const ScopedHandle thread(api, open_process(files, kListingRights, 501));
  EXPECT_FALSE(thread.valid());
  EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER);
}

// A child of this process that runs the program given, with the pid given
// when there is one (clone3 with set_tid, which needs CAP_SYS_ADMIN); -1
// with errno set when it cannot be started.
pid_t start_child(const std::vector<const char*>& command, std::optional<pid_t> pid = {}) {
  pid_t wanted = pid.value_or(0);
  clone_args args{};
  args.exit_signal = SIGCHLD;
  if (pid) {
    args.set_tid = reinterpret_cast<std::uintptr_t>(&wanted);
    args.set_tid_size = 1;
  }
  const long child = ::syscall(SYS_clone3, &args, sizeof(args));
  if (child == 0) {
    std::vector<char*> argv;
    for (const char* word : command) argv.push_back(const_cast<char*>(word));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return static_cast<pid_t>(child);
}

void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// The same on the real host: a handle to a child that has ended answers
// nothing of the child that took its pid, and cannot end it.
TEST(LinuxProcessHandle, AHandleNeverReachesTheProcessThatTookItsPid) {
  const std::string sleep_path = std::filesystem::canonical("/bin/sleep").string();
  const std::string shell_path = std::filesystem::canonical("/bin/sh").string();
  const pid_t first = start_child({sleep_path.c_str(), "60"});
  ASSERT_GT(first, 0);
  HostKernel32 api;
  const ScopedHandle process(api, api.OpenProcess(kListingRights | win::PROCESS_TERMINATE,
                                                  win::FALSE, static_cast<win::DWORD>(first)));
  ASSERT_TRUE(process.valid());
  // The image may still be the test program's if the child has not yet
  // run its program: ask for it again until it has.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (image_of(api, process.get()) == std::filesystem::path(sleep_path).u16string()) break;
    ::usleep(10'000);
  }
  // The first question of each kind is answered from what was read at
  // open; these are the child's own.
  EXPECT_EQ(parent_of(api, process.get()), static_cast<std::uint64_t>(::getpid()));
  EXPECT_TRUE(working_set_of(api, process.get()).has_value());
  EXPECT_TRUE(creation_of(api, process.get()).has_value());
  end_child(first);

  const pid_t second = start_child({shell_path.c_str(), "-c", "sleep 60; :"}, first);
  if (second < 0) GTEST_SKIP() << "no child with a chosen pid here: " << std::strerror(errno);
  ASSERT_EQ(second, first);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const ScopedHandle fresh(
        api, api.OpenProcess(kListingRights, win::FALSE, static_cast<win::DWORD>(second)));
    if (fresh.valid() &&
        image_of(api, fresh.get()) == std::filesystem::path(shell_path).u16string())
      break;
    ::usleep(10'000);
  }

  EXPECT_EQ(parent_of(api, process.get()), std::nullopt);
  EXPECT_EQ(image_of(api, process.get()), std::nullopt);
  EXPECT_EQ(working_set_of(api, process.get()), std::nullopt);
  EXPECT_EQ(creation_of(api, process.get()), std::nullopt);
  win::IO_COUNTERS io{};
  EXPECT_EQ(api.GetProcessIoCounters(process.get(), &io), win::FALSE);
  EXPECT_EQ(api.TerminateProcess(process.get(), 1), win::FALSE);
  EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), 0);  // still running
  end_child(second);
}

}  // namespace
}  // namespace hostlens
