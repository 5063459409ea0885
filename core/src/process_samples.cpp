// Every process's cheap figures in one pass: what the handle answers,
// without the image path.
#include "src/process_samples.h"

#include "hostlens/host_tools.h"
#include "platform/host.h"
#include "src/process.h"
#include "src/process_usage.h"

namespace hostlens {

Result<std::vector<ProcessSample>> sample_processes(platform::Kernel32& api) {
  std::vector<ProcessSample> samples;
  const Status listed = for_each_listed_process(api, [&](std::uint32_t pid, win::HANDLE process) {
    ProcessSample sample;
    sample.pid = pid;
    sample.ppid = read_parent_id(api, process);
    sample.memory_usage = read_working_set(api, process);
    if (const auto times = read_process_times(api, process)) {
      sample.start_time = times->creation;
      sample.processor_time = times->processor_time;
    }
    samples.push_back(sample);
  });
  if (!listed.ok()) return listed.error();
  return samples;
}

Result<std::vector<ProcessSample>> sample_processes() {
  return sample_processes(platform::host_kernel32());
}

}  // namespace hostlens
