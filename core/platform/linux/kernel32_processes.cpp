// Processes and their handles, from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/kernel32.h"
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

// The code OpenProcess fails with when a file of the process cannot be
// opened or read: a process that is gone, like one that never was, is an
// invalid parameter.
win::DWORD open_failure_code(int error_number) {
  return error_number == ENOENT || error_number == ESRCH ? win::ERROR_INVALID_PARAMETER
                                                         : win32_code_from_errno(error_number);
}

// /proc answers for every thread id, with the figures of the whole process,
// though it lists processes only. A thread that is not its process's leader
// has no exit signal: field 38 of its stat reads -1.
// see: proc(5) stat field 38 exit_signal; copy_process() sets -1 for CLONE_THREAD
bool names_another_thread(const StatRecord& stat) {
  return stat.field(38) == "-1";
}

}  // namespace

const StatRecord* ProcessObject::stat_for(Question question, StatRecord& fresh) {
  const bool recent = std::chrono::steady_clock::now() - opening_.stat_read_at < kOpeningAnswersFor;
  if (first_of_its_kind(question) && recent) return &opening_.stat_record;
  auto record = files_.read_stat(opening_.stat.get());
  if (!record) return nullptr;
  fresh = StatRecord(std::move(*record));
  return &fresh;
}

std::optional<std::string> ProcessObject::image_path() {
  if (opening_.image_read && !image_answered_.exchange(true)) {
    if (!opening_.image_path) errno = opening_.image_error;
    return opening_.image_path;
  }
  auto path = files_.read_image_path(pid_);
  if (!path || !still_there()) return std::nullopt;
  return path;
}

bool ProcessObject::still_there() const {
  return files_.read_stat(opening_.stat.get()).has_value();
}

// Everything the handle reads of the process by its pid (the link to its
// executable, the pidfd) comes between the open of the stat file and its
// read: the read succeeds only if the process the file was opened for is
// still there, so the pid still named it when those were read.
win::HANDLE open_process(ProcessFiles& files, win::DWORD access, std::uint32_t pid) {
  if (pid == 0) return fail_with<win::HANDLE>(nullptr, win::ERROR_INVALID_PARAMETER);
  const bool query = (access & kQueryRights) != 0;
  const bool terminate = (access & win::PROCESS_TERMINATE) != 0;
  // The init of a pid namespace ignores SIGKILL sent from inside it: the
  // kernel accepts the signal and nothing ends. Like a protected process on
  // Windows, it cannot be opened for termination.
  // see: pid_namespaces(7): init takes from its namespace only signals it handles, no SIGKILL
  if (terminate && pid == kNamespaceInit) {
    return fail_with<win::HANDLE>(nullptr, win::ERROR_ACCESS_DENIED);
  }

  ProcessObject::Opening opening;
  if (query) {
    opening.stat = files.open_stat(pid);
    if (!opening.stat.valid()) return fail_with<win::HANDLE>(nullptr, open_failure_code(errno));
    if ((access & win::PROCESS_VM_READ) != 0) {
      opening.image_read = true;
      opening.image_path = files.read_image_path(pid);
      opening.image_error = opening.image_path ? 0 : errno;
    }
  }
  // The kernel opens pidfds for processes only: another thread's id is
  // refused with EINVAL.
  // see: pidfd_open(2) (Linux 5.3): EINVAL for a pid that is no thread-group leader
  UniqueFd pidfd;
  if (terminate) {
    pidfd = UniqueFd(open_pidfd(pid));
    if (!pidfd.valid()) return fail_with<win::HANDLE>(nullptr, open_failure_code(errno));
  }
  if (query) {
    auto record = files.read_stat(opening.stat.get());
    if (!record) return fail_with<win::HANDLE>(nullptr, open_failure_code(errno));
    opening.stat_record = StatRecord(std::move(*record));
    opening.stat_read_at = std::chrono::steady_clock::now();
    if (names_another_thread(opening.stat_record)) {
      return fail_with<win::HANDLE>(nullptr, win::ERROR_INVALID_PARAMETER);
    }
  }
  // As on Windows, the right to terminate is checked when the handle is
  // opened: signal 0 checks permission without sending anything.
  // see: pidfd_send_signal(2): with sig 0 nothing is sent, errors are still checked
  if (terminate && send_signal(pidfd.get(), 0) != 0) {
    return fail_with<win::HANDLE>(nullptr, open_failure_code(errno));
  }
  return new ProcessObject(files, pid, access, std::move(opening), std::move(pidfd));
}

ProcessObject* as_process(win::HANDLE handle) {
  if (handle == nullptr || handle == win::invalid_handle_value()) return nullptr;
  return dynamic_cast<ProcessObject*>(static_cast<KernelObject*>(handle));
}

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::BOOL HostKernel32::EnumProcesses(win::DWORD* process_ids, win::DWORD size_in_bytes,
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

win::HANDLE HostKernel32::OpenProcess(win::DWORD desired_access, win::BOOL /*inherit_handle*/,
                                      win::DWORD process_id) {
  return open_process(host_process_files(), desired_access, process_id);
}

win::NTSTATUS HostKernel32::NtQueryInformationProcess(win::HANDLE process,
                                                      win::PROCESSINFOCLASS info_class, void* info,
                                                      win::ULONG info_length,
                                                      win::ULONG* return_length) {
  ProcessObject* object = as_process(process);
  if (object == nullptr) return kStatusInvalidHandle;
  if (info_class != win::ProcessBasicInformation ||
      info_length != sizeof(win::PROCESS_BASIC_INFORMATION)) {
    return kStatusInfoLengthMismatch;
  }
  if (!object->can_query()) return kStatusAccessDenied;
  StatRecord fresh;
  const StatRecord* stat = object->stat_for(ProcessObject::Question::Parent, fresh);
  const auto ppid = stat ? stat->number(4) : std::nullopt;
  if (!ppid) return kStatusAccessDenied;

  auto* basic = static_cast<win::PROCESS_BASIC_INFORMATION*>(info);
  *basic = win::PROCESS_BASIC_INFORMATION{};
  basic->UniqueProcessId = object->pid();
  basic->InheritedFromUniqueProcessId = *ppid;
  if (return_length != nullptr) *return_length = sizeof(win::PROCESS_BASIC_INFORMATION);
  return kStatusSuccess;
}

win::BOOL HostKernel32::QueryFullProcessImageNameW(win::HANDLE process, win::DWORD /*flags*/,
                                                   win::WCHAR* exe_name, win::DWORD* size) {
  ProcessObject* object = as_process(process);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if (!object->can_query()) return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);
  if (exe_name == nullptr || size == nullptr) {
    return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  }
  const auto target = object->image_path();
  if (!target) return fail_with_errno(win::FALSE, errno);
  const std::u16string path = utf8_to_utf16(*target);
  if (path.size() + 1 > *size) return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  std::copy(path.begin(), path.end(), exe_name);
  exe_name[path.size()] = u'\0';
  *size = static_cast<win::DWORD>(path.size());
  return win::TRUE;
}

win::BOOL HostKernel32::GetProcessMemoryInfo(win::HANDLE process,
                                             win::PROCESS_MEMORY_COUNTERS* counters,
                                             win::DWORD cb) {
  ProcessObject* object = as_process(process);
  if (object == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  if (!object->can_query()) return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);
  if (counters == nullptr || cb < sizeof(win::PROCESS_MEMORY_COUNTERS)) {
    return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  }
  // Field 24 of stat counts the resident pages as statm's second field
  // does.
  // see: fs/proc: stat's rss and statm's resident both count file, anon and shmem pages
  StatRecord fresh;
  const StatRecord* stat = object->stat_for(ProcessObject::Question::Memory, fresh);
  if (stat == nullptr) return fail_with_errno(win::FALSE, errno);
  const auto pages = stat->number(24);
  if (!pages) return fail_with(win::FALSE, win::ERROR_ACCESS_DENIED);

  *counters = win::PROCESS_MEMORY_COUNTERS{};
  counters->cb = sizeof(win::PROCESS_MEMORY_COUNTERS);
  counters->WorkingSetSize = *pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return win::TRUE;
}

win::BOOL HostKernel32::TerminateProcess(win::HANDLE process, win::UINT /*exit_code*/) {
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

win::BOOL HostKernel32::CloseHandle(win::HANDLE object) {
  if (object == nullptr || object == win::invalid_handle_value()) {
    return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
  }
  delete static_cast<KernelObject*>(object);
  return win::TRUE;
}

}  // namespace hostlens::platform
