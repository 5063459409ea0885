// The performance-counter queries on a given pdh, and the turning of
// counter arrays into records.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlens/performance_counters.h"
#include "platform/pdh.h"
#include "src/counter_arrays.h"

namespace hostlens {

Result<std::vector<double>> sample_cpu_usage(platform::Pdh& pdh, std::uint64_t duration_ms);
Result<std::vector<DiskIoStats>> sample_disk_io(platform::Pdh& pdh);
Result<std::vector<CpuTimes>> read_cpu_times(platform::Pdh& pdh);

// The values of a processor-load array: none unless the read succeeded with
// at least two items; otherwise every value but the last, clamped to 0..100
// (a NaN stays NaN).
std::vector<double> processor_loads(const FormattedArray& array);

// The disk records for the instance names of the read-count array, each
// counter's value taken from the item of the same instance; a value whose
// status is not 0, or that is missing, counts as 0.
struct DiskCounterArrays {
  FormattedArray reads;
  FormattedArray writes;
  FormattedArray bytes_read;
  FormattedArray bytes_written;
};
std::vector<DiskIoStats> disk_io_records(const DiskCounterArrays& arrays);

// Truncation toward zero; NaN and negative values give 0, values of 2^64 and
// above give 2^64 - 1.
std::uint64_t counter_value_to_u64(double value);

}  // namespace hostlens
