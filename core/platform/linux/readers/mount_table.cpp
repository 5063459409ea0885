#include "platform/linux/readers/mount_table.h"

#include <fcntl.h>

#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

// The next blank-separated field of a mountinfo line.
std::string_view take_field(std::string_view& line) {
  line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// mountinfo writes blank, tab, newline and backslash as \ooo octal escapes.
// see: fs/proc_namespace.c show_mountinfo(): fields pass through seq_escape() as \ooo
std::string unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto is_octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(i + 1) && is_octal(i + 2) &&
        is_octal(i + 3)) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::optional<MountEntry> parse_line(std::string_view line) {
  take_field(line);  // mount id
  take_field(line);  // parent id
  const std::string_view device = take_field(line);
  take_field(line);  // root of the mount within its file system
  const std::string_view mount_point = take_field(line);
  take_field(line);  // mount options
  // see: proc(5) /proc/[pid]/mountinfo: zero or more optional fields, ended by a single "-"
  for (std::string_view optional = take_field(line); optional != "-"; optional = take_field(line)) {
    if (optional.empty()) return std::nullopt;
  }
  const std::string_view fs_type = take_field(line);
  const std::string_view source = take_field(line);

  const std::size_t colon = device.find(':');
  const auto major = parse_u64(device.substr(0, colon));
  const auto minor =
      colon == std::string_view::npos ? std::nullopt : parse_u64(device.substr(colon + 1));
  if (mount_point.empty() || fs_type.empty() || !major || !minor) return std::nullopt;
  return MountEntry{unescape(mount_point), unescape(fs_type), unescape(source),
                    static_cast<unsigned>(*major), static_cast<unsigned>(*minor)};
}

}  // namespace

std::vector<MountEntry> parse_mountinfo(std::string_view text) {
  std::vector<MountEntry> table;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (auto entry = parse_line(text.substr(0, end))) table.push_back(std::move(*entry));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return table;
}

std::optional<std::vector<MountEntry>> read_mount_table() {
  const auto text = read_file_at(AT_FDCWD, "/proc/self/mountinfo");
  if (!text) return std::nullopt;
  return parse_mountinfo(*text);
}

// see: mount(8): a later mount over the same point hides the one below it
const MountEntry* mount_holding(const std::vector<MountEntry>& table, std::string_view path) {
  const MountEntry* best = nullptr;
  for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
    const std::string& point = entry->mount_point;
    const bool holds = path.starts_with(point) &&
                       (point == "/" || path.size() == point.size() || path[point.size()] == '/');
    if (holds && (best == nullptr || point.size() > best->mount_point.size())) best = &*entry;
  }
  return best;
}

}  // namespace hostlens::platform::linux_host
