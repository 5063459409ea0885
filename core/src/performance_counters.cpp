#include "src/performance_counters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/host.h"
#include "src/sample_duration.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

constexpr std::u16string_view kProcessorTime = u"\\Processor(*)\\% Processor Time";
constexpr std::array<std::u16string_view, 4> kDiskCounters = {
    u"\\PhysicalDisk(*)\\Disk Read Count", u"\\PhysicalDisk(*)\\Disk Write Count",
    u"\\PhysicalDisk(*)\\Disk Read Bytes", u"\\PhysicalDisk(*)\\Disk Write Bytes"};
// User, privileged and idle time feed the records; interrupt and DPC time are
// part of privileged time already.
constexpr std::array<std::u16string_view, 5> kTimeCounters = {
    u"\\Processor(*)\\% User Time", u"\\Processor(*)\\% Privileged Time",
    u"\\Processor(*)\\% Idle Time", u"\\Processor(*)\\% Interrupt Time",
    u"\\Processor(*)\\% DPC Time"};
constexpr std::string_view kTotalInstance = "_Total";
constexpr SampleDuration kDiskSampleDuration{.seconds = 1, .nanoseconds = 0};
// Raw processor times count 100 ns units.
constexpr win::LONGLONG kUnitsPerMillisecond = 10'000;

// Owns one counter query and closes it on every path.
class CounterQuery {
 public:
  explicit CounterQuery(platform::Pdh& pdh) : pdh_(pdh) {
    // The result is not examined: a query that did not open leaves the
    // handle null, and every later call fails on it harmlessly.
    (void)pdh_.PdhOpenQueryW(nullptr, 0, &query_);
  }
  CounterQuery(const CounterQuery&) = delete;
  CounterQuery& operator=(const CounterQuery&) = delete;
  ~CounterQuery() { (void)pdh_.PdhCloseQuery(query_); }

  // The counter as pdh left it: null when the path is unknown.
  win::PDH_HCOUNTER add(std::u16string_view path) {
    win::PDH_HCOUNTER counter = nullptr;
    const std::u16string text(path);
    (void)pdh_.PdhAddCounterW(query_, text.c_str(), 0, &counter);
    return counter;
  }
  // A collection that failed, for any reason but there being nothing to
  // collect: its values would be those of a host without processors or
  // disks (the stand-in fails so when the process has no descriptor left).
  std::optional<Error> collect() {
    const win::PDH_STATUS status = pdh_.PdhCollectQueryData(query_);
    if (status == win::PDH_CSTATUS_VALID_DATA || status == win::PDH_NO_DATA) return std::nullopt;
    return Error::windows_api(
        "PdhCollectQueryData failed: " +
        windows_error_text(hresult_from_last_error(static_cast<win::DWORD>(status))));
  }

 private:
  platform::Pdh& pdh_;
  win::PDH_HQUERY query_ = nullptr;
};

// The item of an instance in one counter's array: the item at the same
// position when it names the same instance, else the first item that does.
template <class Item>
const Item* item_of_instance(const std::vector<Item>& items, std::size_t position,
                             const std::string& name) {
  if (position < items.size() && items[position].name == name) return &items[position];
  for (const Item& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

double valid_value(const FormattedItem* item) {
  return item != nullptr && item->status == 0 ? item->value : 0.0;
}

std::uint64_t milliseconds_of(const RawItem* item) {
  if (item == nullptr || item->status != 0 || item->first_value < 0) return 0;
  return static_cast<std::uint64_t>(item->first_value / kUnitsPerMillisecond);
}

}  // namespace

std::uint64_t counter_value_to_u64(double value) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= kTwoTo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::vector<double> processor_loads(const FormattedArray& array) {
  if (array.status != win::PDH_CSTATUS_VALID_DATA || array.items.size() < 2) return {};
  std::vector<double> loads;
  loads.reserve(array.items.size() - 1);
  for (std::size_t i = 0; i + 1 < array.items.size(); ++i) {
    const double value = array.items[i].value;
    loads.push_back(std::isnan(value) ? value : std::clamp(value, 0.0, 100.0));
  }
  return loads;
}

std::vector<DiskIoStats> disk_io_records(const DiskCounterArrays& arrays) {
  std::vector<DiskIoStats> records;
  for (std::size_t i = 0; i < arrays.reads.items.size(); ++i) {
    const std::string& name = arrays.reads.items[i].name;
    if (name == kTotalInstance) continue;
    const auto value = [&](const FormattedArray& array) {
      return counter_value_to_u64(valid_value(item_of_instance(array.items, i, name)));
    };
    records.push_back(DiskIoStats{.device = name,
                                  .reads = value(arrays.reads),
                                  .writes = value(arrays.writes),
                                  .bytes_read = value(arrays.bytes_read),
                                  .bytes_written = value(arrays.bytes_written)});
  }
  return records;
}

Result<std::vector<double>> sample_cpu_usage(platform::Pdh& pdh, std::uint64_t duration_ms) {
  FormattedArray array;
  {
    CounterQuery query(pdh);
    const win::PDH_HCOUNTER counter = query.add(kProcessorTime);
    if (auto failure = query.collect()) return std::move(*failure);
    pause_for(sample_duration_from_ms(duration_ms));
    if (auto failure = query.collect()) return std::move(*failure);
    array = read_formatted_array(pdh, counter);
  }
  return processor_loads(array);
}

Result<std::vector<double>> sample_cpu_usage(std::uint64_t duration_ms) {
  return sample_cpu_usage(platform::host_pdh(), duration_ms);
}

Result<std::vector<DiskIoStats>> sample_disk_io(platform::Pdh& pdh) {
  CounterQuery query(pdh);
  std::array<win::PDH_HCOUNTER, kDiskCounters.size()> counters{};
  for (std::size_t i = 0; i < counters.size(); ++i) counters[i] = query.add(kDiskCounters[i]);
  if (auto failure = query.collect()) return std::move(*failure);
  pause_for(kDiskSampleDuration);
  if (auto failure = query.collect()) return std::move(*failure);
  return disk_io_records(
      DiskCounterArrays{.reads = read_formatted_array(pdh, counters[0]),
                        .writes = read_formatted_array(pdh, counters[1]),
                        .bytes_read = read_formatted_array(pdh, counters[2]),
                        .bytes_written = read_formatted_array(pdh, counters[3])});
}

Result<std::vector<DiskIoStats>> sample_disk_io() {
  return sample_disk_io(platform::host_pdh());
}

Result<std::vector<CpuTimes>> read_cpu_times(platform::Pdh& pdh) {
  std::vector<RawItem> user;
  std::vector<RawItem> privileged;
  std::vector<RawItem> idle;
  {
    CounterQuery query(pdh);
    std::array<win::PDH_HCOUNTER, kTimeCounters.size()> counters{};
    for (std::size_t i = 0; i < counters.size(); ++i) counters[i] = query.add(kTimeCounters[i]);
    if (auto failure = query.collect()) return std::move(*failure);
    user = read_raw_array(pdh, counters[0]);
    privileged = read_raw_array(pdh, counters[1]);
    idle = read_raw_array(pdh, counters[2]);
  }
  std::vector<CpuTimes> records;
  for (std::size_t i = 0; i < user.size(); ++i) {
    const std::string& name = user[i].name;
    if (name == kTotalInstance) continue;
    records.push_back(CpuTimes{.user = milliseconds_of(&user[i]),
                               .system = milliseconds_of(item_of_instance(privileged, i, name)),
                               .idle = milliseconds_of(item_of_instance(idle, i, name))});
  }
  return records;
}

Result<std::vector<CpuTimes>> read_cpu_times() {
  return read_cpu_times(platform::host_pdh());
}

}  // namespace hostlens
