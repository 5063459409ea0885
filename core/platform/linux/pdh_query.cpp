#include "platform/linux/pdh_query.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include "platform/linux/last_error.h"

namespace hostlens::platform::linux_host {
namespace {

struct CounterName {
  std::string_view object;
  std::string_view counter;
  CounterKind kind;
};

constexpr std::array<CounterName, 10> kCounters = {{
    {"Processor", "% Processor Time", CounterKind::ProcessorTime},
    {"Processor", "% User Time", CounterKind::UserTime},
    {"Processor", "% Privileged Time", CounterKind::PrivilegedTime},
    {"Processor", "% Idle Time", CounterKind::IdleTime},
    {"Processor", "% Interrupt Time", CounterKind::InterruptTime},
    {"Processor", "% DPC Time", CounterKind::DpcTime},
    {"PhysicalDisk", "Disk Read Count", CounterKind::DiskReadCount},
    {"PhysicalDisk", "Disk Write Count", CounterKind::DiskWriteCount},
    {"PhysicalDisk", "Disk Read Bytes", CounterKind::DiskReadBytes},
    {"PhysicalDisk", "Disk Write Bytes", CounterKind::DiskWriteBytes},
}};

// FILETIME counts 100 ns units from 1601; the Unix epoch is this many later.
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000;

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

win::FILETIME now_as_file_time() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t units = kUnixEpochAsFileTime +
                              static_cast<std::uint64_t>(now.tv_sec) * 10'000'000u +
                              static_cast<std::uint64_t>(now.tv_nsec) / 100u;
  return win::FILETIME{static_cast<win::DWORD>(units), static_cast<win::DWORD>(units >> 32)};
}

// 100 ns units per clock tick of /proc/stat.
// see: proc(5) /proc/stat: times in USER_HZ, sysconf(_SC_CLK_TCK), 100 on most architectures
std::uint64_t units_per_tick() {
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  return 10'000'000u / static_cast<std::uint64_t>(ticks_per_second > 0 ? ticks_per_second : 100);
}

// The ticks a processor counter measures, out of all ticks.
std::uint64_t counted_ticks(CounterKind kind, const ProcessorTicks& ticks) {
  switch (kind) {
    case CounterKind::ProcessorTime: return ticks.total() - ticks.idle - ticks.iowait;
    case CounterKind::UserTime: return ticks.user + ticks.nice;
    case CounterKind::PrivilegedTime: return ticks.system + ticks.irq + ticks.softirq;
    case CounterKind::IdleTime: return ticks.idle + ticks.iowait;
    case CounterKind::InterruptTime: return ticks.irq;
    case CounterKind::DpcTime: return ticks.softirq;
    default: return 0;
  }
}

std::uint64_t disk_count(CounterKind kind, const DiskCounts& disk) {
  switch (kind) {
    case CounterKind::DiskReadCount: return disk.reads;
    case CounterKind::DiskWriteCount: return disk.writes;
    case CounterKind::DiskReadBytes: return disk.bytes_read;
    case CounterKind::DiskWriteBytes: return disk.bytes_written;
    default: return 0;
  }
}

win::LONGLONG as_longlong(std::uint64_t value) {
  return static_cast<win::LONGLONG>(std::min<std::uint64_t>(value, INT64_MAX));
}

std::u16string ascii_to_utf16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

bool PdhCounter::reads_processors() const {
  return kind_ < CounterKind::DiskReadCount;
}

std::optional<std::vector<InstanceValue>> PdhCounter::values() const {
  if (!query_->current()) return std::nullopt;
  return reads_processors() ? processor_values(*query_->current(), query_->previous())
                            : disk_values(*query_->current());
}

// A share of the ticks that passed between the two collections; without an
// earlier collection, or with no tick passed, the value is not valid.
// see: proc(5) /proc/stat: iowait "may decrease"; differences are clamped at 0
std::vector<InstanceValue> PdhCounter::processor_values(
    const Sample& current, const std::optional<Sample>& previous) const {
  std::vector<InstanceValue> values;
  for (const ProcessorTicks& now : current.processors) {
    if (!wanted(now.instance)) continue;
    InstanceValue value{.instance = ascii_to_utf16(now.instance),
                        .raw = as_longlong(counted_ticks(kind_, now) * units_per_tick()),
                        .time_stamp = current.time_stamp};
    // see: fs/proc/stat.c: a cpuN line is written for online CPUs only
    const ProcessorTicks* before = nullptr;
    if (previous) {
      for (const ProcessorTicks& candidate : previous->processors) {
        if (candidate.instance == now.instance) before = &candidate;
      }
    }
    const std::uint64_t elapsed =
        before == nullptr ? 0 : now.total() - std::min(now.total(), before->total());
    if (elapsed == 0) {
      value.status = static_cast<win::DWORD>(win::PDH_CSTATUS_INVALID_DATA);
    } else {
      const std::uint64_t counted = counted_ticks(kind_, now);
      const std::uint64_t counted_before = std::min(counted, counted_ticks(kind_, *before));
      value.formatted = std::min(100.0, 100.0 * static_cast<double>(counted - counted_before) /
                                            static_cast<double>(elapsed));
    }
    values.push_back(std::move(value));
  }
  return values;
}

std::vector<InstanceValue> PdhCounter::disk_values(const Sample& current) const {
  std::vector<InstanceValue> values;
  for (const DiskCounts& disk : current.disks) {
    if (!wanted(disk.instance)) continue;
    const std::uint64_t count = disk_count(kind_, disk);
    values.push_back(InstanceValue{.instance = ascii_to_utf16(disk.instance),
                                   .formatted = static_cast<double>(count),
                                   .raw = as_longlong(count),
                                   .time_stamp = current.time_stamp});
  }
  return values;
}

PdhCounter* PdhQuery::add_counter(std::string_view path, win::PDH_STATUS& status) {
  // "\Object(instance)\Counter"
  const std::size_t open = path.find('(');
  const std::size_t close = path.find(")\\");
  if (!path.starts_with('\\') || open == std::string_view::npos ||
      close == std::string_view::npos || close < open) {
    status = win::PDH_CSTATUS_BAD_COUNTERNAME;
    return nullptr;
  }
  const std::string_view object = path.substr(1, open - 1);
  const std::string_view instance = path.substr(open + 1, close - open - 1);
  const std::string_view counter = path.substr(close + 2);
  status = win::PDH_CSTATUS_NO_OBJECT;
  for (const CounterName& known : kCounters) {
    if (!same_name(known.object, object)) continue;
    status = win::PDH_CSTATUS_NO_COUNTER;
    if (!same_name(known.counter, counter)) continue;
    status = win::PDH_CSTATUS_VALID_DATA;
    counters_.push_back(std::make_unique<PdhCounter>(*this, known.kind, std::string(instance)));
    return counters_.back().get();
  }
  return nullptr;
}

win::PDH_STATUS PdhQuery::collect() {
  if (counters_.empty()) return win::PDH_NO_DATA;
  const bool processors = std::any_of(counters_.begin(), counters_.end(), [](const auto& counter) {
    return counter->reads_processors();
  });
  const bool disks = std::any_of(counters_.begin(), counters_.end(),
                                 [](const auto& counter) { return !counter->reads_processors(); });
  Sample sample;
  sample.time_stamp = now_as_file_time();
  // A file that cannot be read fails the collection with the cause (no
  // descriptor left, say), as pdh fails when it cannot read its sources:
  // a sample without its processors or disks would pass for a host that
  // has none.
  if (processors) {
    auto ticks = read_processor_ticks();
    if (!ticks) return static_cast<win::PDH_STATUS>(win32_code_from_errno(errno));
    sample.processors = std::move(*ticks);
  }
  if (disks) {
    auto counts = read_disk_counts();
    if (!counts) return static_cast<win::PDH_STATUS>(win32_code_from_errno(errno));
    sample.disks = std::move(*counts);
  }
  previous_ = std::move(current_);
  current_ = std::move(sample);
  return win::PDH_CSTATUS_VALID_DATA;
}

bool PdhQuery::owns(const void* counter) const {
  return std::any_of(counters_.begin(), counters_.end(),
                     [&](const auto& owned) { return owned.get() == counter; });
}

}  // namespace hostlens::platform::linux_host
