#include "platform/linux/drive_roots.h"

#include <utility>

#include "support/text.h"

namespace hostlens::platform::linux_host {

DriveRoots::DriveRoots(std::vector<MountEntry> mounts) : mounts_(std::move(mounts)) {
  for (std::size_t index = 0; index < mounts_.size(); ++index) {
    const std::string& point = mounts_[index].mount_point;
    std::u16string root = utf8_to_utf16(point);
    const Named named{index, utf16_to_utf8(root) == point};
    const auto [found, first] = by_root_.try_emplace(root, named);
    if (first) {
      list_ += root;
      list_ += u'\0';
    } else if (named.spelled_exactly || !found->second.spelled_exactly) {
      found->second = named;  // mounted later, over it
    }
  }
}

const MountEntry* DriveRoots::mount_of(std::u16string_view root) const {
  const auto found = by_root_.find(root);
  return found == by_root_.end() ? nullptr : &mounts_[found->second.index];
}

}  // namespace hostlens::platform::linux_host
