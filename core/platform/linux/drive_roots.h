// The mount points of one reading of the mount table as drive roots: the
// text each is listed as, and the mount each listed text names.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/readers/mount_table.h"

namespace hostlens::platform::linux_host {

class DriveRoots {
 public:
  explicit DriveRoots(std::vector<MountEntry> mounts);

  const std::vector<MountEntry>& mounts() const { return mounts_; }

  // Each mount point once, in mount order, as UTF-16 with every invalid
  // UTF-8 sequence replaced, each ended by a NUL.
  const std::u16string& list() const { return list_; }

  // The mount a root names: the last one mounted at a point spelled exactly
  // as the root; else, for a point that is not UTF-8, the last one whose
  // point reads as the root. Null when the root is no mount point.
  const MountEntry* mount_of(std::u16string_view root) const;

 private:
  struct Named {
    std::size_t index;     // into mounts_
    bool spelled_exactly;  // the point is valid UTF-8, read as it is
  };

  std::vector<MountEntry> mounts_;
  std::u16string list_;
  std::map<std::u16string, Named, std::less<>> by_root_;
};

}  // namespace hostlens::platform::linux_host
