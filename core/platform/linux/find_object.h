// What a search handle of FindFirstFileExW points at: the open directory
// stream and the file-name pattern its entries are matched against.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

#include "platform/linux/kernel_object.h"

namespace hostlens::platform::linux_host {

class FindObject final : public KernelObject {
 public:
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  using DirStream = std::unique_ptr<DIR, DirCloser>;

  FindObject(DirStream dir, std::u16string name_pattern)
      : dir_(std::move(dir)), name_pattern_(std::move(name_pattern)) {}

  DIR* dir() const { return dir_.get(); }
  int dir_fd() const { return ::dirfd(dir_.get()); }
  const std::u16string& name_pattern() const { return name_pattern_; }

 private:
  DirStream dir_;
  std::u16string name_pattern_;
};

// The search behind a handle, or null when the handle is not one.
FindObject* as_find(win::HANDLE handle);

}  // namespace hostlens::platform::linux_host
