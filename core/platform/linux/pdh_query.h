// The query and counter objects behind the stand-in's pdh handles. A query
// keeps the last two samples of the figures its counters read; a counter
// turns them into one value per instance.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/readers/host_counters.h"
#include "platform/win/pdh_types.h"

namespace hostlens::platform::linux_host {

enum class CounterKind {
  // Processor object: shares of elapsed time.
  ProcessorTime,
  UserTime,
  PrivilegedTime,
  IdleTime,
  InterruptTime,
  DpcTime,
  // PhysicalDisk object: cumulative counts.
  DiskReadCount,
  DiskWriteCount,
  DiskReadBytes,
  DiskWriteBytes,
};

// One instance's value of a counter.
struct InstanceValue {
  std::u16string instance;
  win::DWORD status = static_cast<win::DWORD>(win::PDH_CSTATUS_VALID_DATA);
  double formatted = 0;   // a percentage, or the count itself
  win::LONGLONG raw = 0;  // 100 ns units for times, the count itself for disks
  win::FILETIME time_stamp{};
};

struct Sample {
  std::vector<ProcessorTicks> processors;
  std::vector<DiskCounts> disks;
  win::FILETIME time_stamp{};
};

class PdhQuery;

class PdhCounter {
 public:
  PdhCounter(const PdhQuery& query, CounterKind kind, std::string instance)
      : query_(&query), kind_(kind), instance_(std::move(instance)) {}

  // The values of the last collection, one per instance (every instance for
  // the wildcard "*"); nullopt before the first collection.
  std::optional<std::vector<InstanceValue>> values() const;

  bool reads_processors() const;

 private:
  std::vector<InstanceValue> processor_values(const Sample& current,
                                              const std::optional<Sample>& previous) const;
  std::vector<InstanceValue> disk_values(const Sample& current) const;
  bool wanted(std::string_view instance) const { return instance_ == "*" || instance_ == instance; }

  const PdhQuery* query_;
  CounterKind kind_;
  std::string instance_;
};

class PdhQuery {
 public:
  // A counter for a path such as "\Processor(*)\% Processor Time", owned by
  // the query; null with the status of the failure for an unknown path.
  PdhCounter* add_counter(std::string_view path, win::PDH_STATUS& status);
  win::PDH_STATUS collect();

  const std::optional<Sample>& current() const { return current_; }
  const std::optional<Sample>& previous() const { return previous_; }
  bool owns(const void* counter) const;

 private:
  std::vector<std::unique_ptr<PdhCounter>> counters_;
  std::optional<Sample> previous_;
  std::optional<Sample> current_;
};

}  // namespace hostlens::platform::linux_host
