#include "src/process_record.h"

#include <algorithm>
#include <string>

#include "src/path_rules.h"
#include "src/process_usage.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

// The longest path the system can report; image names longer than MAX_PATH
// are fetched again with a buffer grown up to this size.
constexpr win::DWORD kLongestImagePath = 32767;

// Failures of OpenProcess that are the process's own: its id names no
// process (it has ended, or is a thread's), or it refuses access.
bool leaves_the_process_out(win::DWORD error) {
  return error == win::ERROR_INVALID_PARAMETER || error == win::ERROR_ACCESS_DENIED;
}

struct BasicInformation {
  bool read = false;
  win::PROCESS_BASIC_INFORMATION info{};
};

BasicInformation read_basic_information(platform::Kernel32& api, win::HANDLE process) {
  BasicInformation basic;
  win::ULONG returned = 0;
  basic.read = api.NtQueryInformationProcess(process, win::ProcessBasicInformation, &basic.info,
                                             sizeof(basic.info), &returned) == 0;
  return basic;
}

std::string read_image_path(platform::Kernel32& api, win::HANDLE process) {
  std::u16string buffer(win::MAX_PATH, u'\0');
  for (;;) {
    auto size = static_cast<win::DWORD>(buffer.size());
    if (api.QueryFullProcessImageNameW(process, 0, buffer.data(), &size) != win::FALSE) {
      return utf16_to_utf8(
          std::u16string_view(buffer.data(), std::min<std::size_t>(size, buffer.size())));
    }
    const bool too_small = api.GetLastError() == win::ERROR_INSUFFICIENT_BUFFER;
    if (!too_small || buffer.size() >= kLongestImagePath) return {};
    buffer.assign(std::min<std::size_t>(buffer.size() * 2, kLongestImagePath), u'\0');
  }
}

}  // namespace

Result<std::optional<platform::ScopedHandle>> open_listed_process(platform::Kernel32& api,
                                                                  std::uint32_t pid,
                                                                  win::DWORD rights) {
  platform::ScopedHandle process(api, api.OpenProcess(rights, win::FALSE, pid));
  if (process.valid()) return std::optional(std::move(process));
  // The code is read at once, before any other call on this thread.
  const win::DWORD error = api.GetLastError();
  if (leaves_the_process_out(error)) return std::optional<platform::ScopedHandle>();
  return Error::windows_api("OpenProcess(" + std::to_string(pid) +
                            ") failed: " + windows_error_text(api, hresult_from_last_error(error)));
}

std::uint64_t read_working_set(platform::Kernel32& api, win::HANDLE process) {
  win::PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (api.GetProcessMemoryInfo(process, &counters, sizeof(counters)) == win::FALSE) return 0;
  return counters.WorkingSetSize;
}

std::uint32_t read_parent_id(platform::Kernel32& api, win::HANDLE process) {
  // A failed query leaves zeros, and the parent id reads 0.
  return static_cast<std::uint32_t>(
      read_basic_information(api, process).info.InheritedFromUniqueProcessId);
}

std::optional<ProcessInfo> read_process_record(platform::Kernel32& api, platform::PathStyle style,
                                               std::uint32_t pid, win::HANDLE process) {
  const BasicInformation basic = read_basic_information(api, process);
  // see: Windows looks ids up in its handle table, which ignores the two
  // low bits of a handle, so OpenProcess(pid + 3) opens process pid.
  if (basic.read && basic.info.UniqueProcessId != pid) return std::nullopt;

  ProcessInfo record;
  record.pid = pid;
  // A failed query leaves zeros, and the parent id reads 0.
  record.ppid = static_cast<std::uint32_t>(basic.info.InheritedFromUniqueProcessId);
  record.exe_path = read_image_path(api, process);
  if (!record.exe_path.empty()) {
    record.cmdline.push_back(record.exe_path);
    record.name = file_name(style, record.exe_path);
  }
  record.memory_usage = read_working_set(api, process);
  if (const auto times = read_process_times(api, process)) record.creation_time = times->creation;
  record.status = ProcessStatus::Running;
  return record;
}

}  // namespace hostlens
