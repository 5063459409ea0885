// The files of /proc a process handle is made of, behind an interface so
// that tests can end a process and give its pid to another between any two
// of the system calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {

class ProcessFiles {
 public:
  virtual ~ProcessFiles() = default;

  // /proc/<pid>/stat, open for reading; invalid with errno set when it
  // cannot be opened. The open file belongs to the process that had the pid
  // at this moment: once that process is gone, reads of it fail with ESRCH
  // even when another process has taken the pid.
  virtual UniqueFd open_stat(std::uint32_t pid) = 0;

  // The content of an open stat file as it is now; nullopt with errno set
  // when it cannot be read.
  virtual std::optional<std::string> read_stat(int stat_file) = 0;

  // The path of the executable of whatever process has the pid now;
  // nullopt with errno set when there is none (a kernel thread, a zombie).
  virtual std::optional<std::string> read_image_path(std::uint32_t pid) = 0;
};

// The files of the real /proc.
ProcessFiles& host_process_files();

}  // namespace hostlens::platform::linux_host
