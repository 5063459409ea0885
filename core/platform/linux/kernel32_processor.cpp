// Processor topology, from /sys/devices/system/cpu.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/host/kernel32.h"
#include "platform/linux/last_error.h"
#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

using Record = win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION;

// A processor mask has one bit per logical processor of the group; the
// stand-in's one group holds processors 0 to 63.
constexpr unsigned kProcessorsPerGroup = 64;

const std::string kCpuRoot = "/sys/devices/system/cpu/";

// Reads the small files of the topology, keeping the first failure that is
// not a missing file: files that are not there say something (a processor
// without topology files, the last cache), one that cannot be opened (no
// descriptor left) says nothing and fails the whole read.
class TopologyFiles {
 public:
  std::optional<std::string> text(const std::string& path) {
    auto content = read_file_at(AT_FDCWD, path.c_str());
    if (!content) {
      if (errno != ENOENT && failure_ == 0) failure_ = errno;
      return std::nullopt;
    }
    while (!content->empty() && (content->back() == '\n' || content->back() == ' ')) {
      content->pop_back();
    }
    return content;
  }

  std::optional<std::uint64_t> number(const std::string& path) {
    const auto content = text(path);
    return content ? parse_u64(*content) : std::nullopt;
  }

  // The errno of the first failure; 0 when there was none.
  int failure() const { return failure_; }

 private:
  int failure_ = 0;
};

// The mask of a CPU list such as "0-3,8,10-11"; processors beyond the group
// are left out.
win::ULONG_PTR mask_of_cpu_list(std::string_view list) {
  win::ULONG_PTR mask = 0;
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view range = list.substr(0, comma);
    list.remove_prefix(std::min(comma + 1, list.size()));
    const std::size_t dash = range.find('-');
    const auto first = parse_u64(range.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parse_u64(range.substr(dash + 1));
    if (!first || !last) continue;
    for (std::uint64_t cpu = *first; cpu <= *last && cpu < kProcessorsPerGroup; ++cpu) {
      mask |= win::ULONG_PTR{1} << cpu;
    }
  }
  return mask;
}

std::vector<unsigned> cpus_of_mask(win::ULONG_PTR mask) {
  std::vector<unsigned> cpus;
  for (unsigned cpu = 0; cpu < kProcessorsPerGroup; ++cpu) {
    if ((mask >> cpu) & 1u) cpus.push_back(cpu);
  }
  return cpus;
}

// "32K", "1024K", "8M" in bytes.
win::DWORD cache_size_bytes(std::string_view text) {
  std::uint64_t scale = 1;
  if (!text.empty() && (text.back() == 'K' || text.back() == 'M' || text.back() == 'G')) {
    scale = text.back() == 'K' ? 1024u : text.back() == 'M' ? 1024u * 1024u : 1024u * 1024u * 1024u;
    text.remove_suffix(1);
  }
  const auto value = parse_u64(text);
  return value ? static_cast<win::DWORD>(std::min<std::uint64_t>(*value * scale, 0xFFFFFFFFu)) : 0;
}

win::PROCESSOR_CACHE_TYPE cache_type(std::string_view text) {
  if (text == "Data") return win::CacheData;
  if (text == "Instruction") return win::CacheInstruction;
  return win::CacheUnified;
}

struct CoreKey {
  std::uint64_t package;
  std::uint64_t die;
  std::uint64_t core;
  auto operator<=>(const CoreKey&) const = default;
};

class TopologyBuilder {
 public:
  explicit TopologyBuilder(TopologyFiles& files) : files_(files) {}

  void add_cpu(unsigned cpu) {
    const win::ULONG_PTR bit = win::ULONG_PTR{1} << cpu;
    const std::string topology = kCpuRoot + "cpu" + std::to_string(cpu) + "/topology/";
    // Without topology files each logical processor counts as a core of its
    // own in package 0.
    // see: sysfs-devices-system-cpu: core_id repeats across packages; die_id since 5.3
    const auto core_id = files_.number(topology + "core_id");
    const CoreKey key{files_.number(topology + "physical_package_id").value_or(0),
                      files_.number(topology + "die_id").value_or(0),
                      core_id ? *core_id : 0x1'0000'0000u + cpu};
    add_to(cores_, core_order_, key, bit);
    add_to(packages_, package_order_, key.package, bit);
    add_caches(cpu);
  }

  std::vector<Record> records() const {
    std::vector<Record> result;
    for (const CoreKey& key : core_order_) {
      Record record{};
      record.ProcessorMask = cores_.at(key);
      record.Relationship = win::RelationProcessorCore;
      if (cpus_of_mask(record.ProcessorMask).size() > 1)
        record.ProcessorCore.Flags = win::LTP_PC_SMT;
      result.push_back(record);
    }
    result.insert(result.end(), caches_.begin(), caches_.end());
    for (const std::uint64_t package : package_order_) {
      Record record{};
      record.ProcessorMask = packages_.at(package);
      record.Relationship = win::RelationProcessorPackage;
      result.push_back(record);
    }
    return result;
  }

 private:
  template <class Key>
  static void add_to(std::map<Key, win::ULONG_PTR>& masks, std::vector<Key>& order, const Key& key,
                     win::ULONG_PTR bit) {
    auto [entry, inserted] = masks.try_emplace(key, 0);
    if (inserted) order.push_back(key);
    entry->second |= bit;
  }

  // One record per cache, however many processors share it.
  void add_caches(unsigned cpu) {
    const std::string cache_root = kCpuRoot + "cpu" + std::to_string(cpu) + "/cache/index";
    for (unsigned index = 0;; ++index) {
      const std::string dir = cache_root + std::to_string(index) + "/";
      const auto level = files_.number(dir + "level");
      if (!level) return;
      Record record{};
      record.Relationship = win::RelationCache;
      record.ProcessorMask = mask_of_cpu_list(files_.text(dir + "shared_cpu_list").value_or(""));
      record.Cache.Level = static_cast<win::BYTE>(*level);
      const auto ways = files_.number(dir + "ways_of_associativity").value_or(0);
      record.Cache.Associativity = static_cast<win::BYTE>(ways == 0 || ways > 0xFE ? 0xFF : ways);
      record.Cache.LineSize =
          static_cast<win::WORD>(files_.number(dir + "coherency_line_size").value_or(0));
      record.Cache.Size = cache_size_bytes(files_.text(dir + "size").value_or(""));
      record.Cache.Type = cache_type(files_.text(dir + "type").value_or(""));
      const bool known = std::any_of(caches_.begin(), caches_.end(), [&](const Record& cache) {
        return cache.ProcessorMask == record.ProcessorMask &&
               cache.Cache.Level == record.Cache.Level && cache.Cache.Type == record.Cache.Type;
      });
      if (!known) caches_.push_back(record);
    }
  }

  TopologyFiles& files_;
  std::map<CoreKey, win::ULONG_PTR> cores_;
  std::vector<CoreKey> core_order_;
  std::map<std::uint64_t, win::ULONG_PTR> packages_;
  std::vector<std::uint64_t> package_order_;
  std::vector<Record> caches_;
};

// The records, or nullopt with errno set when a file could not be read (the
// list of online processors, whatever the reason).
std::optional<std::vector<Record>> read_topology() {
  TopologyFiles files;
  const auto online = files.text(kCpuRoot + "online");
  if (!online) return std::nullopt;
  TopologyBuilder builder(files);
  for (const unsigned cpu : cpus_of_mask(mask_of_cpu_list(*online))) builder.add_cpu(cpu);
  if (files.failure() != 0) {
    errno = files.failure();
    return std::nullopt;
  }
  return builder.records();
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::BOOL HostKernel32::GetLogicalProcessorInformation(
    win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, win::DWORD* returned_length) {
  if (returned_length == nullptr) return fail_with(win::FALSE, win::ERROR_INVALID_PARAMETER);
  const auto topology = read_topology();
  if (!topology) return fail_with_errno(win::FALSE, errno);
  const std::vector<Record>& records = *topology;
  const auto needed = static_cast<win::DWORD>(records.size() * sizeof(Record));
  if (buffer == nullptr || *returned_length < needed) {
    *returned_length = needed;
    return fail_with(win::FALSE, win::ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(records.begin(), records.end(), buffer);
  *returned_length = needed;
  return win::TRUE;
}

}  // namespace hostlens::platform
