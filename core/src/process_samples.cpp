// Every process's cheap figures in one pass: what the handle answers,
// without the image path.
#include "src/process_samples.h"

#include "platform/host.h"
#include "src/process.h"
#include "src/process_record.h"
#include "src/process_usage.h"

namespace hostlens {

Result<std::vector<ProcessSample>> sample_processes(platform::Kernel32& api) {
  auto ids = enumerate_process_ids(api);
  if (!ids.ok()) return ids.error();

  std::vector<ProcessSample> samples;
  samples.reserve(ids.value().size());
  for (const win::DWORD pid : ids.value()) {
    if (pid == 0) continue;
    auto opened = open_listed_process(api, pid, kSamplingRights);
    if (!opened.ok()) return opened.error();
    if (!opened.value()) continue;
    const win::HANDLE process = opened.value()->get();
    ProcessSample sample;
    sample.pid = pid;
    sample.ppid = read_parent_id(api, process);
    sample.memory_usage = read_working_set(api, process);
    if (const auto times = read_process_times(api, process)) {
      sample.start_time = times->creation;
      sample.processor_time = times->processor_time;
    }
    samples.push_back(sample);
  }
  return samples;
}

Result<std::vector<ProcessSample>> sample_processes() {
  return sample_processes(platform::host_kernel32());
}

}  // namespace hostlens
