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
  std::uint64_t start_time = 0;
  ProcessStatus status = ProcessStatus::Running;
};

// Every process that can be opened for query and read, in the order the
// system reports their ids.
Result<std::vector<ProcessInfo>> list_processes();

// The first process with the pid, or null.
const ProcessInfo* find_process(const std::vector<ProcessInfo>& processes, std::uint32_t pid);

// The listed process with the pid; nothing when it is not listed (it does
// not exist, or cannot be opened).
Result<std::optional<ProcessInfo>> process_by_pid(std::uint32_t pid);

// The number of processes list_processes() lists.
Result<std::uint64_t> count_processes();

// The cmdline elements joined with single spaces.
std::string join_command(const std::vector<std::string>& cmdline);

}  // namespace hostlens
