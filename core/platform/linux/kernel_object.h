// What a stand-in HANDLE points at: an owned object that CloseHandle
// destroys, releasing whatever it holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/readers/unique_fd.h"
#include "platform/win/types.h"

namespace hostlens::platform::linux_host {

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// A process opened with some access rights. The /proc directory descriptor
// pins the process it was opened for: once that process is gone, reads
// through it fail instead of reaching a process that reused the pid. The
// stat file, held when a query right was asked for, was opened to check
// that the process can be read and serves every later read of it. The
// pidfd, held whenever the kernel has pidfds (always when termination was
// asked for), gives the same guarantee to signals.
class ProcessObject final : public KernelObject {
 public:
  ProcessObject(std::uint32_t pid, win::DWORD access, UniqueFd proc_dir, UniqueFd stat,
                UniqueFd pidfd)
      : pid_(pid),
        access_(access),
        proc_dir_(std::move(proc_dir)),
        stat_(std::move(stat)),
        pidfd_(std::move(pidfd)) {}

  std::uint32_t pid() const { return pid_; }
  win::DWORD access() const { return access_; }
  int proc_dir() const { return proc_dir_.get(); }
  int pidfd() const { return pidfd_.get(); }

  // The content of /proc/<pid>/stat as it is now; nullopt with errno set
  // when it cannot be read.
  std::optional<std::string> read_stat() const;

 private:
  std::uint32_t pid_;
  win::DWORD access_;
  UniqueFd proc_dir_;
  UniqueFd stat_;
  UniqueFd pidfd_;
};

// The process object behind a handle, or null when the handle is not one.
ProcessObject* as_process(win::HANDLE handle);

}  // namespace hostlens::platform::linux_host
