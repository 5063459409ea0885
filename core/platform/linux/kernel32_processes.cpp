// Processes and their handles, from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>

#include "platform/linux/kernel32_linux.h"
#include "platform/linux/kernel_object.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/proc_files.h"
#include "support/text.h"

namespace hostlens::platform::linux_host {
namespace {

constexpr win::NTSTATUS kStatusSuccess = 0;
constexpr auto kStatusInvalidHandle = static_cast<win::NTSTATUS>(0xC0000008);
constexpr auto kStatusInfoLengthMismatch = static_cast<win::NTSTATUS>(0xC0000004);
constexpr auto kStatusAccessDenied = static_cast<win::NTSTATUS>(0xC0000022);

constexpr win::DWORD kQueryRights =
    win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ | win::PROCESS_QUERY_LIMITED_INFORMATION;

// The init of the caller's pid namespace, whatever namespace that is.
constexpr std::uint32_t kNamespaceInit = 1;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<std::uint32_t> numeric_name(const char* name) {
  std::uint32_t value = 0;
  if (*name == '\0') return std::nullopt;
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(*c - '0');
  }
  return value;
}

int open_pidfd(std::uint32_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
}

int send_signal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

// Whether the id names a process, not one of the other threads of a
// process: /proc answers for every thread id, with the figures of the whole
// process, though it lists processes only. The kernel opens pidfds for
// processes (thread-group leaders) only and refuses any other thread with
// EINVAL; where pidfds are not to be had, the Tgid of the status file tells.
bool names_a_process(int proc_dir, std::uint32_t pid, int pidfd_error) {
  if (pidfd_error == 0) return true;
  if (pidfd_error == EINVAL || pidfd_error == ESRCH) return false;
  const auto status = read_file_at(proc_dir, "status");
  return status && listing_number(*status, "Tgid") == pid;
}

// The kernel ends the link of an executable that was deleted since it was
// started with " (deleted)"; the marker is no part of its path. A file that
// is really named so is the very file the link leads to, and keeps it.
void drop_deleted_marker(int proc_dir, std::string& image_path) {
  constexpr std::string_view kMarker = " (deleted)";
  if (!image_path.ends_with(kMarker)) return;
  struct stat image {};
  struct stat named {};
  if (::fstatat(proc_dir, "exe", &image, 0) == 0 && ::stat(image_path.c_str(), &named) == 0 &&
      image.st_dev == named.st_dev && image.st_ino == named.st_ino) {
    return;
  }
  image_path.resize(image_path.size() - kMarker.size());
}

// The process must still be a readable process, not one reaped meanwhile:
// once it is reaped, lookups under its /proc directory fail.
bool can_read_stat(int proc_dir) {
  return ::faccessat(proc_dir, "stat", R_OK, 0) == 0;
}

}  // namespace

std::optional<std::string> ProcessObject::read_stat() const {
  return stat_.valid() ? read_record_from_start(stat_.get())
                       : read_record_file_at(proc_dir_.get(), "stat");
}

ProcessObject* as_process(win::HANDLE handle) {
  if (handle == nullptr || handle == win::invalid_handle_value()) return nullptr;
  return dynamic_cast<ProcessObject*>(static_cast<KernelObject*>(handle));
}

win::BOOL LinuxKernel32::EnumProcesses(win::DWORD* process_ids, win::DWORD size_in_bytes,
                                       win::DWORD* bytes_returned) {
  if (process_ids == nullptr || bytes_returned == nullptr) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  const std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
  if (!proc) return fail_with_errno(win::FALSE, errno);
  const std::size_t slots = size_in_bytes / sizeof(win::DWORD);
  std::size_t filled = 0;
  while (filled < slots) {
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) break;
    if (const auto pid = numeric_name(entry->d_name)) process_ids[filled++] = *pid;
  }
  *bytes_returned = static_cast<win::DWORD>(filled * sizeof(win::DWORD));
  return win::TRUE;
}

win::HANDLE LinuxKernel32::OpenProcess(win::DWORD desired_access, win::BOOL /*inherit_handle*/,
                                       win::DWORD process_id) {
  if (process_id == 0) return fail_with<win::HANDLE>(nullptr, win::ERROR_INVALID_PARAMETER);
  const bool terminate = (desired_access & win::PROCESS_TERMINATE) != 0;
  // The init of a pid namespace ignores SIGKILL sent from inside it: the
  // kernel accepts the signal and nothing ends. Like a protected process on
  // Windows, it cannot be opened for termination.
  if (terminate && process_id == kNamespaceInit) {
    return fail_with<win::HANDLE>(nullptr, win::ERROR_ACCESS_DENIED);
  }
  const std::string dir_path = "/proc/" + std::to_string(process_id);
  UniqueFd proc_dir(::open(dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!proc_dir.valid()) {
    return fail_with<win::HANDLE>(
        nullptr, errno == ENOENT ? win::ERROR_INVALID_PARAMETER : win32_code_from_errno(errno));
  }
  UniqueFd pidfd(open_pidfd(process_id));
  const int pidfd_error = pidfd.valid() ? 0 : errno;
  // No descriptor left: nothing is known of the process, and no other
  // file could be read to learn more.
  if (pidfd_error == EMFILE || pidfd_error == ENFILE) {
    return fail_with_errno<win::HANDLE>(nullptr, pidfd_error);
  }
  if (!names_a_process(proc_dir.get(), process_id, pidfd_error)) {
    return fail_with<win::HANDLE>(nullptr, win::ERROR_INVALID_PARAMETER);
  }
  UniqueFd stat;
  if ((desired_access & kQueryRights) != 0) {
    stat = UniqueFd(::openat(proc_dir.get(), "stat", O_RDONLY | O_CLOEXEC));
    if (!stat.valid()) {
      return fail_with<win::HANDLE>(nullptr, errno == ENOENT || errno == ESRCH
                                                 ? win::ERROR_INVALID_PARAMETER
                                                 : win32_code_from_errno(errno));
    }
  }
  if (terminate) {
    if (!pidfd.valid()) return fail_with_errno<win::HANDLE>(nullptr, pidfd_error);
    // The /proc directory was opened first; if its process is still there
    // now, the pid was not reused in between and the pidfd names it too.
    if (!can_read_stat(proc_dir.get())) {
      return fail_with<win::HANDLE>(nullptr, win::ERROR_INVALID_PARAMETER);
    }
    // As on Windows, the right to terminate is checked when the handle is
    // opened: signal 0 checks permission without sending anything.
    if (send_signal(pidfd.get(), 0) != 0) return fail_with_errno<win::HANDLE>(nullptr, errno);
  }
  return new ProcessObject(process_id, desired_access, std::move(proc_dir), std::move(stat),
                           std::move(pidfd));
}

win::NTSTATUS LinuxKernel32::NtQueryInformationProcess(win::HANDLE process,
                                                       win::PROCESSINFOCLASS info_class, void* info,
                                                       win::ULONG info_length,
                                                       win::ULONG* return_length) {
  const ProcessObject* object = as_process(process);
  if (object == nullptr) return kStatusInvalidHandle;
  if (info_class != win::ProcessBasicInformation ||
      info_length != sizeof(win::PROCESS_BASIC_INFORMATION)) {
    return kStatusInfoLengthMismatch;
  }
  const auto stat = object->read_stat();
  const auto ppid_field = stat ? stat_field(*stat, 4) : std::nullopt;
  const auto ppid = ppid_field ? parse_u64(*ppid_field) : std::nullopt;
  if (!ppid) return kStatusAccessDenied;

  auto* basic = static_cast<win::PROCESS_BASIC_INFORMATION*>(info);
  *basic = win::PROCESS_BASIC_INFORMATION{};
  basic->UniqueProcessId = object->pid();
  basic->InheritedFromUniqueProcessId = *ppid;
  if (return_length != nullptr) *return_length = sizeof(win::PROCESS_BASIC_INFORMATION);
  return kStatusSuccess;
}

win::BOOL LinuxKernel32::QueryFullProcessImageNameW(win::HANDLE process, win::DWORD /*flags*/,
                                                    win::WCHAR* exe_name, win::DWORD* size) {
  const ProcessObject* object = as_process(process);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if (exe_name == nullptr || size == nullptr) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(object->proc_dir(), "exe", target.data(), target.size());
    if (length < 0) return fail_with_errno(win::FALSE, errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      break;
    }
    target.resize(target.size() * 2);
  }
  drop_deleted_marker(object->proc_dir(), target);
  const std::u16string path = utf8_to_utf16(target);
  if (path.size() + 1 > *size) return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  std::copy(path.begin(), path.end(), exe_name);
  exe_name[path.size()] = u'\0';
  *size = static_cast<win::DWORD>(path.size());
  return win::TRUE;
}

win::BOOL LinuxKernel32::GetProcessMemoryInfo(win::HANDLE process,
                                              win::PROCESS_MEMORY_COUNTERS* counters,
                                              win::DWORD cb) {
  const ProcessObject* object = as_process(process);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if (counters == nullptr || cb < sizeof(win::PROCESS_MEMORY_COUNTERS)) {
    return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  }
  // Field 24 of stat counts the resident pages as statm's second field
  // does; the handle already holds stat open.
  const auto stat = object->read_stat();
  if (!stat) return fail_with_errno(win::FALSE, errno);
  const auto resident = stat_field(*stat, 24);
  const auto pages = resident ? parse_u64(*resident) : std::nullopt;
  if (!pages) return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);

  *counters = win::PROCESS_MEMORY_COUNTERS{};
  counters->cb = sizeof(win::PROCESS_MEMORY_COUNTERS);
  counters->WorkingSetSize = *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return win::TRUE;
}

win::BOOL LinuxKernel32::TerminateProcess(win::HANDLE process, win::UINT /*exit_code*/) {
  const ProcessObject* object = as_process(process);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if ((object->access() & win::PROCESS_TERMINATE) == 0 || object->pidfd() < 0) {
    return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);
  }
  // Linux cannot set another process's exit code: the process ends by
  // SIGKILL. A process that has already ended fails with access denied, as
  // on Windows.
  if (send_signal(object->pidfd(), SIGKILL) != 0) {
    return fail_with(win::FALSE,
                     errno == ESRCH ? win::ERROR_ACCESS_DENIED : win32_code_from_errno(errno));
  }
  return win::TRUE;
}

win::BOOL LinuxKernel32::CloseHandle(win::HANDLE object) {
  if (object == nullptr || object == win::invalid_handle_value()) {
    return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  }
  delete static_cast<KernelObject*>(object);
  return win::TRUE;
}

}  // namespace hostlens::platform::linux_host
