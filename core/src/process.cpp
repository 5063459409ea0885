#include "src/process.h"

#include <algorithm>

#include "platform/host.h"
#include "src/process_record.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

constexpr win::DWORD kInitialIdSlots = 1024;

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

std::string join_command(const std::vector<std::string>& cmdline) {
  std::string command;
  for (std::size_t i = 0; i < cmdline.size(); ++i) {
    if (i > 0) command += ' ';
    command += cmdline[i];
  }
  return command;
}

ProcessView process_view(const ProcessInfo& process) {
  return ProcessView{process.pid, process.name, join_command(process.cmdline),
                     process_status_text(process.status), process.memory_usage};
}

Result<std::vector<ProcessInfo>> list_processes(platform::Kernel32& api, PathStyle style) {
  auto ids = enumerate_process_ids(api);
  if (!ids.ok()) return ids.error();

  std::vector<ProcessInfo> processes;
  processes.reserve(ids.value().size());
  for (const win::DWORD pid : ids.value()) {
    if (pid == 0) continue;
    auto opened = open_listed_process(api, pid);
    if (!opened.ok()) return opened.error();
    if (!opened.value()) continue;
    if (auto record = read_process_record(api, style, pid, opened.value()->get())) {
      processes.push_back(std::move(*record));
    }
  }
  return processes;
}

Result<std::vector<ProcessInfo>> list_processes() {
  return list_processes(platform::host_kernel32(), platform::host_path_style());
}

const ProcessInfo* find_process(const std::vector<ProcessInfo>& processes, std::uint32_t pid) {
  const auto found = std::find_if(processes.begin(), processes.end(),
                                  [&](const ProcessInfo& process) { return process.pid == pid; });
  return found == processes.end() ? nullptr : &*found;
}

Result<std::optional<ProcessInfo>> process_by_pid(platform::Kernel32& api, PathStyle style,
                                                  std::uint32_t pid) {
  if (pid == 0) return std::optional<ProcessInfo>();
  auto opened = open_listed_process(api, pid);
  if (!opened.ok()) return opened.error();
  if (!opened.value()) return std::optional<ProcessInfo>();
  return read_process_record(api, style, pid, opened.value()->get());
}

Result<std::optional<ProcessInfo>> process_by_pid(std::uint32_t pid) {
  return process_by_pid(platform::host_kernel32(), platform::host_path_style(), pid);
}

// Every process the list would hold is one that opens: the count opens each
// and reads nothing.
Result<std::uint64_t> count_processes(platform::Kernel32& api) {
  auto ids = enumerate_process_ids(api);
  if (!ids.ok()) return ids.error();
  std::uint64_t count = 0;
  for (const win::DWORD pid : ids.value()) {
    if (pid == 0) continue;
    auto opened = open_listed_process(api, pid);
    if (!opened.ok()) return opened.error();
    if (opened.value()) ++count;
  }
  return count;
}

Result<std::uint64_t> count_processes() {
  return count_processes(platform::host_kernel32());
}

}  // namespace hostlens
