#include "src/process_usage.h"

#include <limits>
#include <string>
#include <thread>

#include "platform/host.h"
#include "platform/scoped_handle.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

constexpr double kNanosecondsPerSecond = 1'000'000'000;
constexpr std::uint64_t kNanosecondsPerFileTimeUnit = 100;

std::uint64_t file_time_units(const win::FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

std::string failed_call_text(platform::Kernel32& api, const char* operation, std::uint32_t pid) {
  // The code is read first, while the handle is still open.
  const std::int32_t code = win32_error_code(api);
  return std::string(operation) + "(" + std::to_string(pid) +
         ") failed: " + windows_error_text(api, code);
}

// A process that cannot be opened: denied, whether it is there or not,
// unless the open failed for want of this process's own resources, which
// says nothing of the other process and is told as it is.
Error open_failure(platform::Kernel32& api, std::uint32_t pid, const char* purpose) {
  if (failed_for_want_of_resources(api)) {
    return Error::windows_api(failed_call_text(api, "OpenProcess", pid));
  }
  return Error::permission_denied("Cannot open process " + std::to_string(pid) + " for " + purpose);
}

}  // namespace

std::optional<ProcessTimes> read_process_times(platform::Kernel32& api, win::HANDLE process) {
  win::FILETIME creation{};
  win::FILETIME exit{};
  win::FILETIME kernel{};
  win::FILETIME user{};
  if (api.GetProcessTimes(process, &creation, &exit, &kernel, &user) == win::FALSE) {
    return std::nullopt;
  }
  return ProcessTimes{
      .creation = file_time_units(creation),
      .processor_time =
          (file_time_units(kernel) + file_time_units(user)) * kNanosecondsPerFileTimeUnit,
  };
}

Result<std::uint64_t> process_cpu_time(platform::Kernel32& api, std::uint32_t pid) {
  const platform::ScopedHandle process(
      api, api.OpenProcess(win::PROCESS_QUERY_INFORMATION, win::FALSE, pid));
  if (!process.valid()) return open_failure(api, pid, "CPU time query");
  const auto times = read_process_times(api, process.get());
  if (!times) return Error::windows_api(failed_call_text(api, "GetProcessTimes", pid));
  return times->processor_time;
}

Result<ProcessIoInfo> process_io(platform::Kernel32& api, std::uint32_t pid) {
  const platform::ScopedHandle process(
      api, api.OpenProcess(win::PROCESS_QUERY_INFORMATION, win::FALSE, pid));
  if (!process.valid()) return open_failure(api, pid, "IO query");
  win::IO_COUNTERS counters{};
  if (api.GetProcessIoCounters(process.get(), &counters) == win::FALSE) {
    return Error::windows_api(failed_call_text(api, "GetProcessIoCounters", pid));
  }
  return ProcessIoInfo{
      .pid = pid,
      .read_bytes = counters.ReadTransferCount,
      .write_bytes = counters.WriteTransferCount,
      .read_chars = 0,
      .write_chars = 0,
      .read_ops = counters.ReadOperationCount,
      .write_ops = counters.WriteOperationCount,
  };
}

Result<ProcessIoInfo> process_io(std::uint32_t pid) {
  return process_io(platform::host_kernel32(), pid);
}

double cpu_usage_percent(std::uint64_t t1, std::uint64_t t2, SampleDuration interval) {
  const double seconds = static_cast<double>(interval.seconds) +
                         static_cast<double>(interval.nanoseconds) / kNanosecondsPerSecond;
  if (seconds < std::numeric_limits<double>::epsilon()) return 0.0;
  const double used = t2 < t1 ? 0.0 : static_cast<double>(t2 - t1);
  return used / kNanosecondsPerSecond / seconds * 100.0;
}

void sleep_for_sample(SampleDuration interval) {
  if (interval == SampleDuration{}) {
    std::this_thread::yield();
    return;
  }
  pause_for(interval);
}

Result<double> process_cpu_usage(platform::Kernel32& api, std::uint32_t pid,
                                 std::uint64_t sample_milliseconds, const SampleSleep& sleep) {
  const SampleDuration interval = sample_duration_from_ms(sample_milliseconds);
  const auto first = process_cpu_time(api, pid);
  if (!first.ok()) return first.error();
  sleep(interval);
  const auto second = process_cpu_time(api, pid);
  if (!second.ok()) return second.error();
  return cpu_usage_percent(first.value(), second.value(), interval);
}

Result<double> process_cpu_usage(std::uint32_t pid, std::uint64_t sample_milliseconds) {
  return process_cpu_usage(platform::host_kernel32(), pid, sample_milliseconds, sleep_for_sample);
}

}  // namespace hostlens
