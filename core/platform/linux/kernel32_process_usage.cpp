// Process times and I/O counters, from /proc/<pid>/stat and /proc/<pid>/io.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/host/kernel32.h"
#include "platform/linux/file_time.h"
#include "platform/linux/kernel_object.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

constexpr win::DWORD kQueryRights =
    win::PROCESS_QUERY_INFORMATION | win::PROCESS_QUERY_LIMITED_INFORMATION;

// see: proc(5) stat fields 14, 15, 22: clock ticks of sysconf(_SC_CLK_TCK) (jiffies before 2.6)
std::uint64_t ticks_to_units(std::uint64_t ticks) {
  const auto ticks_per_second = static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
  return ticks / ticks_per_second * kFileTimeUnitsPerSecond +
         ticks % ticks_per_second * kFileTimeUnitsPerSecond / ticks_per_second;
}

// The boot time in seconds since the Unix epoch, from the btime line of
// /proc/stat.
std::optional<std::uint64_t> read_boot_time_seconds() {
  const auto stat = read_file_at(AT_FDCWD, "/proc/stat");
  if (!stat) return std::nullopt;
  constexpr std::string_view kKey = "\nbtime ";
  const std::size_t at = stat->find(kKey);
  if (at == std::string::npos) return std::nullopt;
  std::string_view value(*stat);
  value.remove_prefix(at + kKey.size());
  return parse_u64(value.substr(0, value.find('\n')));
}

// The boot time as first read by this process. The kernel derives btime
// from the wall clock, so it moves when the clock is set; a creation time
// computed from it would move too, and a process would no longer be the
// process it was (trackers tell processes apart by pid and creation time).
// Read once, it also keeps /proc/stat out of every process's times.
// see: fs/proc/stat.c: btime is getboottime64(), which moves when the clock is set
std::optional<std::uint64_t> boot_time_seconds() {
  static std::atomic<std::uint64_t> known{0};  // 0: not read yet
  if (const std::uint64_t seconds = known.load(std::memory_order_relaxed); seconds != 0) {
    return seconds;
  }
  const auto seconds = read_boot_time_seconds();
  if (seconds && *seconds != 0) known.store(*seconds, std::memory_order_relaxed);
  return seconds;
}

// The value of "key: value" in a /proc/<pid>/io listing.
std::uint64_t io_value(std::string_view io, std::string_view key) {
  return listing_number(io, key).value_or(0);
}

// The code of a file of the process that cannot be read: access denied, as
// Windows answers for a process that is gone or not the caller's, unless
// the caller itself lacks what reading takes (a descriptor, memory), which
// says nothing about the process.
win::DWORD unreadable_file_code(int error_number) {
  const win::DWORD code = win32_code_from_errno(error_number);
  return code == win::ERROR_TOO_MANY_OPEN_FILES || code == win::ERROR_NOT_ENOUGH_MEMORY
             ? code
             : win::ERROR_ACCESS_DENIED;
}

// The process behind a handle opened with a query right; null with the last
// error set otherwise.
ProcessObject* queryable_process(win::HANDLE handle) {
  ProcessObject* object = as_process(handle);
  if (object == nullptr) return fail_with<ProcessObject*>(nullptr, win::ERROR_INVALID_HANDLE);
  if ((object->access() & kQueryRights) == 0) {
    return fail_with<ProcessObject*>(nullptr, win::ERROR_ACCESS_DENIED);
  }
  return object;
}

// A file of the process with the handle's pid, read by its path and proven
// afterwards to be the handle's process's.
std::optional<std::string> read_own_file(const ProcessObject& object, std::string_view name) {
  const std::string path = "/proc/" + std::to_string(object.pid()) + "/" + std::string(name);
  auto content = read_record_file_at(AT_FDCWD, path.c_str());
  if (!content || !object.still_there()) return std::nullopt;
  return content;
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

// User and kernel time are fields 14 and 15 of /proc/<pid>/stat and the
// start time field 22, all in clock ticks; a process that is gone or cannot
// be read gives access denied.
win::BOOL HostKernel32::GetProcessTimes(win::HANDLE process, win::FILETIME* creation_time,
                                        win::FILETIME* exit_time, win::FILETIME* kernel_time,
                                        win::FILETIME* user_time) {
  ProcessObject* object = queryable_process(process);
  if (object == nullptr) return win::FALSE;
  if (creation_time == nullptr || exit_time == nullptr || kernel_time == nullptr ||
      user_time == nullptr) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  StatRecord fresh;
  const StatRecord* stat = object->stat_for(ProcessObject::Question::Times, fresh);
  if (stat == nullptr) return fail_with(win::FALSE, unreadable_file_code(errno));
  const auto boot_seconds = boot_time_seconds();
  if (!boot_seconds) return fail_with(win::FALSE, unreadable_file_code(errno));
  const auto user_ticks = stat->number(14);
  const auto kernel_ticks = stat->number(15);
  const auto start_ticks = stat->number(22);
  if (!user_ticks || !kernel_ticks || !start_ticks) {
    return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);
  }
  *creation_time = to_file_time(kUnixEpochAsFileTime + *boot_seconds * kFileTimeUnitsPerSecond +
                                ticks_to_units(*start_ticks));
  *exit_time = win::FILETIME{};  // Linux keeps no exit time, even for a zombie
  *kernel_time = to_file_time(ticks_to_units(*kernel_ticks));
  *user_time = to_file_time(ticks_to_units(*user_ticks));
  return win::TRUE;
}

// Operations are the read and write system calls (syscr, syscw), transfers
// the bytes they moved (rchar, wchar). Reading another user's counters needs
// the right to trace the process; without it the call fails with access
// denied.
// see: proc(5) /proc/[pid]/io: guarded by a PTRACE_MODE_READ_FSCREDS check
win::BOOL HostKernel32::GetProcessIoCounters(win::HANDLE process, win::IO_COUNTERS* counters) {
  const ProcessObject* object = queryable_process(process);
  if (object == nullptr) return win::FALSE;
  if (counters == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  const auto io = read_own_file(*object, "io");
  if (!io) return fail_with(win::FALSE, unreadable_file_code(errno));
  *counters = win::IO_COUNTERS{};
  counters->ReadOperationCount = io_value(*io, "syscr");
  counters->WriteOperationCount = io_value(*io, "syscw");
  counters->ReadTransferCount = io_value(*io, "rchar");
  counters->WriteTransferCount = io_value(*io, "wchar");
  return win::TRUE;
}

}  // namespace hostlens::platform
