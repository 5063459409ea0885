// Processes through the core on the Win32 layer: the list, one process's
// usage figures and termination.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/host.h"
#include "src/process.h"
#include "src/process_termination.h"
#include "src/process_usage.h"
#include "support/child_mode.h"
#include "support/test_host.h"

namespace hostlens {
namespace {

using test_host::ChildProcess;
using test_host::current_process_id;

std::optional<ProcessInfo> listed(std::uint32_t pid) {
  auto processes = list_processes();
  EXPECT_TRUE(processes.ok());
  if (!processes.ok()) return std::nullopt;
  const auto found = std::find_if(processes.value().begin(), processes.value().end(),
                                  [&](const ProcessInfo& process) { return process.pid == pid; });
  if (found == processes.value().end()) return std::nullopt;
  return *found;
}

TEST(Win32Processes, TheListHoldsThisProgramWithItsNameAndWorkingSet) {
  const auto self = listed(current_process_id());
  ASSERT_TRUE(self.has_value());
  const std::string program = test_host::current_executable().filename().string();
  EXPECT_EQ(self->name, program);
  EXPECT_TRUE(self->exe_path.ends_with("\\" + program)) << self->exe_path;
  EXPECT_GT(self->memory_usage, 0u);
}

TEST(Win32Processes, AChildIsListedWithThisProgramAsItsParent) {
  ChildProcess child(test_host::kSleepingChild);
  const auto record = listed(child.pid());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->ppid, current_process_id());
  EXPECT_EQ(record->name, test_host::current_executable().filename().string());
}

TEST(Win32Processes, UsageFiguresOfThisProgram) {
  const auto cpu = process_cpu_time(platform::host_kernel32(), current_process_id());
  ASSERT_TRUE(cpu.ok());
  const auto io = process_io(current_process_id());
  ASSERT_TRUE(io.ok());
  EXPECT_EQ(io.value().pid, current_process_id());
  if (!test_host::wine_lies_about("I/O counters (GetProcessIoCounters answers zeros)")) {
    EXPECT_GT(io.value().read_ops + io.value().write_ops, 0u);
  }
}

TEST(Win32Processes, TerminationEndsAChild) {
  ChildProcess child(test_host::kSleepingChild);
  ASSERT_TRUE(terminate_process(child.pid()).ok());
  EXPECT_TRUE(child.ends_within(std::chrono::seconds(10)));
  EXPECT_FALSE(terminate_process(0x7FFFFFF0).ok());
}

}  // namespace
}  // namespace hostlens
