#include "platform/linux/process_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "platform/linux/readers/proc_files.h"

namespace hostlens::platform::linux_host {
namespace {

std::string proc_path(std::uint32_t pid, std::string_view file) {
  std::string path = "/proc/";
  path += std::to_string(pid);
  path += '/';
  path += file;
  return path;
}

// The kernel ends the link of an executable that was deleted since it was
// started with " (deleted)"; the marker is no part of its path. A file that
// is really named so is the very file the link leads to, and keeps it.
// see: proc(5) /proc/[pid]/exe: an unlinked executable's link ends in " (deleted)"
void drop_deleted_marker(const std::string& link, std::string& image_path) {
  constexpr std::string_view kMarker = " (deleted)";
  if (!image_path.ends_with(kMarker)) return;
  struct stat image {};
  struct stat named {};
  if (::stat(link.c_str(), &image) == 0 && ::stat(image_path.c_str(), &named) == 0 &&
      image.st_dev == named.st_dev && image.st_ino == named.st_ino) {
    return;
  }
  image_path.resize(image_path.size() - kMarker.size());
}

// The target of a link; nullopt with errno set when it cannot be read.
// see: readlink(2): a target that fills the buffer may have been cut, so read again larger
std::optional<std::string> read_link(const std::string& link) {
  std::array<char, PATH_MAX> buffer;  // room for every path but the longest
  ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (length < 0) return std::nullopt;
  if (static_cast<std::size_t>(length) < buffer.size()) {
    return std::string(buffer.data(), static_cast<std::size_t>(length));
  }
  for (std::string target(buffer.size() * 2, '\0');; target.resize(target.size() * 2)) {
    length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
  }
}

class HostProcessFiles final : public ProcessFiles {
 public:
  UniqueFd open_stat(std::uint32_t pid) override {
    return UniqueFd(::open(proc_path(pid, "stat").c_str(), O_RDONLY | O_CLOEXEC));
  }

  std::optional<std::string> read_stat(int stat_file) override {
    return read_record_from_start(stat_file);
  }

  std::optional<std::string> read_image_path(std::uint32_t pid) override {
    const std::string link = proc_path(pid, "exe");
    auto target = read_link(link);
    if (target) drop_deleted_marker(link, *target);
    return target;
  }
};

}  // namespace

ProcessFiles& host_process_files() {
  static auto* instance = new HostProcessFiles;
  return *instance;
}

}  // namespace hostlens::platform::linux_host
