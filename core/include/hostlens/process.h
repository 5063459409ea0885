// The host's processes as plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostlens/result.h"

namespace hostlens {

enum class ProcessStatus : std::uint8_t { Running, Sleeping, Stopped, Zombie, Idle, Unknown };

std::string_view process_status_text(ProcessStatus status);

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string name;
  std::string exe_path;
  std::vector<std::string> cmdline;
  std::uint64_t memory_usage = 0;
  std::uint64_t start_time = 0;  // the records leave it 0
  // When the system created the process, in 100 ns units since 1601 (0 when
  // it cannot be read). With the pid it tells this process from one that
  // had or will have the same pid. Only the core uses it.
  std::uint64_t creation_time = 0;
  ProcessStatus status = ProcessStatus::Running;
};

// Every process that can be opened for query and read, in the order the
// system reports their ids. A process that is gone or refuses to be opened
// is left out; a failure to open that is the caller's own (no descriptors
// or handles left, no memory) fails the whole list.
Result<std::vector<ProcessInfo>> list_processes();

// The first process with the pid, or null.
const ProcessInfo* find_process(const std::vector<ProcessInfo>& processes, std::uint32_t pid);

// The record list_processes() would give the process with the pid, read by
// opening that process alone; nothing when it would not be listed (pid 0,
// no such process, a thread's id, or it cannot be opened). Fails as
// list_processes() does.
Result<std::optional<ProcessInfo>> process_by_pid(std::uint32_t pid);

// The number of processes list_processes() lists; fails as it does.
Result<std::uint64_t> count_processes();

// The cmdline elements joined with single spaces.
std::string join_command(const std::vector<std::string>& cmdline);

// A process in the form it is shown in: its command line joined, its
// status as text.
struct ProcessView {
  std::uint32_t pid = 0;
  std::string name;
  std::string command;
  std::string_view status;
  std::uint64_t memory_usage = 0;
  bool operator==(const ProcessView&) const = default;
};

ProcessView process_view(const ProcessInfo& process);

}  // namespace hostlens
