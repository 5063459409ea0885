#include "platform/linux/readers/host_counters.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

// Sectors of /proc/diskstats are 512 bytes whatever the device's own size.
// see: Documentation/block/stat.rst: "sectors" are standard 512-byte UNIX sectors
constexpr std::uint64_t kSectorBytes = 512;

std::string_view next_line(std::string_view& text) {
  const std::size_t end = std::min(text.find('\n'), text.size());
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(std::min(end + 1, text.size()));
  return line;
}

// The blank-separated fields of a line, at most N; missing ones are empty.
template <std::size_t N>
std::array<std::string_view, N> split_fields(std::string_view line) {
  std::array<std::string_view, N> fields{};
  for (std::string_view& field : fields) {
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    const std::size_t end = std::min(line.find(' '), line.size());
    field = line.substr(0, end);
    line.remove_prefix(end);
  }
  return fields;
}

std::uint64_t number(std::string_view field) {
  return parse_u64(field).value_or(0);
}

// see: sysfs-block ABI: /sys/block/<disk> is a whole disk, /sys/block/<disk>/<part> a partition
bool is_sysfs_block_device(std::string_view name) {
  // sysfs writes a slash of a device name as '!'.
  // see: lib/kobject.c kobject_set_name_vargs(): a '/' in a kobject name becomes '!'
  std::string entry = "/sys/block/" + std::string(name);
  for (std::size_t i = 11; i < entry.size(); ++i) {
    if (entry[i] == '/') entry[i] = '!';
  }
  return ::access(entry.c_str(), F_OK) == 0;
}

}  // namespace

std::vector<ProcessorTicks> parse_proc_stat(std::string_view text) {
  std::vector<ProcessorTicks> processors;
  ProcessorTicks total{.instance = "_Total"};
  bool has_total = false;
  while (!text.empty()) {
    const auto fields = split_fields<9>(next_line(text));
    if (!fields[0].starts_with("cpu")) continue;
    // see: proc(5) /proc/stat: iowait since 2.5.41, irq, softirq 2.6.0, steal 2.6.11; absent: 0
    ProcessorTicks ticks{.instance = std::string(fields[0].substr(3)),
                         .user = number(fields[1]),
                         .nice = number(fields[2]),
                         .system = number(fields[3]),
                         .idle = number(fields[4]),
                         .iowait = number(fields[5]),
                         .irq = number(fields[6]),
                         .softirq = number(fields[7]),
                         .steal = number(fields[8])};
    if (ticks.instance.empty()) {
      ticks.instance = total.instance;
      total = ticks;
      has_total = true;
    } else if (parse_u64(ticks.instance)) {
      processors.push_back(std::move(ticks));
    }
  }
  if (has_total) processors.push_back(std::move(total));
  return processors;
}

std::optional<std::vector<ProcessorTicks>> read_processor_ticks() {
  const auto text = read_file_at(AT_FDCWD, "/proc/stat");
  if (!text) return std::nullopt;
  return parse_proc_stat(*text);
}

std::vector<DiskCounts> parse_diskstats(std::string_view text,
                                        bool (*is_whole_disk)(std::string_view)) {
  // major minor name reads merged sectors_read ms writes merged sectors_written
  std::vector<DiskCounts> disks;
  DiskCounts total{.instance = "_Total"};
  while (!text.empty()) {
    const auto fields = split_fields<10>(next_line(text));
    if (fields[2].empty() || !is_whole_disk(fields[2])) continue;
    const DiskCounts disk{.instance = std::string(fields[2]),
                          .reads = number(fields[3]),
                          .writes = number(fields[7]),
                          .bytes_read = number(fields[5]) * kSectorBytes,
                          .bytes_written = number(fields[9]) * kSectorBytes};
    total.reads += disk.reads;
    total.writes += disk.writes;
    total.bytes_read += disk.bytes_read;
    total.bytes_written += disk.bytes_written;
    disks.push_back(disk);
  }
  disks.push_back(std::move(total));
  return disks;
}

std::optional<std::vector<DiskCounts>> read_disk_counts() {
  const auto text = read_file_at(AT_FDCWD, "/proc/diskstats");
  if (!text) {
    // A kernel without the file keeps no disk figures: there are no disks
    // to count, which is no failure.
    // see: block/genhd.c makes /proc/diskstats only in kernels built with CONFIG_BLOCK
    if (errno == ENOENT) return std::vector<DiskCounts>{};
    return std::nullopt;
  }
  return parse_diskstats(*text, is_sysfs_block_device);
}

}  // namespace hostlens::platform::linux_host
