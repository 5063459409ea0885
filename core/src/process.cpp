#include "src/process.h"

#include <algorithm>
#include <cctype>

#include "platform/host.h"
#include "platform/scoped_handle.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

constexpr win::DWORD kInitialIdSlots = 1024;
// The longest path the system can report; image names longer than MAX_PATH
// are fetched again with a buffer grown up to this size.
constexpr win::DWORD kLongestImagePath = 32767;

}  // namespace

Result<std::vector<win::DWORD>> enumerate_process_ids(platform::Kernel32& api) {
  std::vector<win::DWORD> ids(kInitialIdSlots);
  for (;;) {
    win::DWORD bytes_returned = 0;
    const auto buffer_bytes = static_cast<win::DWORD>(ids.size() * sizeof(win::DWORD));
    if (api.EnumProcesses(ids.data(), buffer_bytes, &bytes_returned) == win::FALSE) {
      return Error::windows_api("EnumProcesses failed: " +
                                windows_error_text(api, win32_error_code(api)));
    }
    const std::size_t filled = bytes_returned / sizeof(win::DWORD);
    if (filled < ids.size()) {
      ids.resize(filled);
      return ids;
    }
    ids.assign(ids.size() * 2, 0);
  }
}

std::uint32_t read_parent_id(platform::Kernel32& api, win::HANDLE process) {
  win::PROCESS_BASIC_INFORMATION info{};
  win::ULONG returned = 0;
  // The status is deliberately not examined: a failed call leaves zeros.
  (void)api.NtQueryInformationProcess(process, win::ProcessBasicInformation, &info, sizeof(info),
                                      &returned);
  return static_cast<std::uint32_t>(info.InheritedFromUniqueProcessId);
}

namespace {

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

std::uint64_t read_working_set(platform::Kernel32& api, win::HANDLE process) {
  win::PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (api.GetProcessMemoryInfo(process, &counters, sizeof(counters)) == win::FALSE) return 0;
  return counters.WorkingSetSize;
}

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Length of a leading drive or volume prefix: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share", "\\?\name" or "\\.\name".
std::size_t prefix_length(std::string_view path) {
  const auto component_end = [&](std::size_t from) {
    std::size_t i = from;
    while (i < path.size() && !is_separator(path[i])) ++i;
    return i;
  };
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return 2;
  }
  if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return 0;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_separator(path[3])) {
    std::string_view rest = path.substr(4);
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      return 6;
    }
    const std::size_t first = component_end(4);
    if (path[2] == '?' && path.substr(4, first - 4) == "UNC") {
      const std::size_t server = component_end(std::min(first + 1, path.size()));
      return component_end(std::min(server + 1, path.size()));
    }
    return first;
  }
  const std::size_t server = component_end(2);
  return component_end(std::min(server + 1, path.size()));
}

}  // namespace

std::string_view process_status_text(ProcessStatus status) {
  switch (status) {
    case ProcessStatus::Running: return "Running";
    case ProcessStatus::Sleeping: return "Sleeping";
    case ProcessStatus::Stopped: return "Stopped";
    case ProcessStatus::Zombie: return "Zombie";
    case ProcessStatus::Idle: return "Idle";
    case ProcessStatus::Unknown: return "Unknown";
  }
  return "Unknown";
}

std::string image_file_name(std::string_view path) {
  path.remove_prefix(prefix_length(path));
  std::string_view last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == "..") return {};
  return std::string(last);
}

std::string join_command(const std::vector<std::string>& cmdline) {
  std::string command;
  for (std::size_t i = 0; i < cmdline.size(); ++i) {
    if (i > 0) command += ' ';
    command += cmdline[i];
  }
  return command;
}

Result<std::vector<ProcessInfo>> list_processes(platform::Kernel32& api) {
  std::vector<ProcessInfo> processes;
  const Status listed = for_each_listed_process(api, [&](std::uint32_t pid, win::HANDLE process) {
    ProcessInfo record;
    record.pid = pid;
    record.ppid = read_parent_id(api, process);
    record.exe_path = read_image_path(api, process);
    if (!record.exe_path.empty()) {
      record.cmdline.push_back(record.exe_path);
      record.name = image_file_name(record.exe_path);
    }
    record.memory_usage = read_working_set(api, process);
    record.status = ProcessStatus::Running;
    processes.push_back(std::move(record));
  });
  if (!listed.ok()) return listed.error();
  return processes;
}

Result<std::vector<ProcessInfo>> list_processes() {
  return list_processes(platform::host_kernel32());
}

const ProcessInfo* find_process(const std::vector<ProcessInfo>& processes, std::uint32_t pid) {
  const auto found = std::find_if(processes.begin(), processes.end(),
                                  [&](const ProcessInfo& process) { return process.pid == pid; });
  return found == processes.end() ? nullptr : &*found;
}

Result<std::optional<ProcessInfo>> process_by_pid(platform::Kernel32& api, std::uint32_t pid) {
  auto processes = list_processes(api);
  if (!processes.ok()) return processes.error();
  const ProcessInfo* found = find_process(processes.value(), pid);
  return found == nullptr ? std::optional<ProcessInfo>() : std::optional(*found);
}

Result<std::optional<ProcessInfo>> process_by_pid(std::uint32_t pid) {
  return process_by_pid(platform::host_kernel32(), pid);
}

Result<std::uint64_t> count_processes(platform::Kernel32& api) {
  const auto processes = list_processes(api);
  if (!processes.ok()) return processes.error();
  return std::uint64_t{processes.value().size()};
}

Result<std::uint64_t> count_processes() {
  return count_processes(platform::host_kernel32());
}

}  // namespace hostlens
