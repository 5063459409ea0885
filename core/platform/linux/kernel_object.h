// What a stand-in HANDLE points at: an owned object that CloseHandle
// destroys, releasing whatever it holds.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/process_files.h"
#include "platform/linux/readers/proc_files.h"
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

// A process opened with some access rights.
//
// Opened with a query right, the handle holds the process's stat file, which
// belongs to the process that had the pid when it was opened: once that
// process is gone, reading it fails, even when another process has taken
// the pid. Whatever the handle reads of the process by its pid (the link to
// its executable, its I/O counters) is therefore read first and proven
// afterwards by reading the stat file, so that no answer mixes two
// processes. The stat record read at open (after the executable's link,
// when the handle was opened for reading as the process list opens it)
// answers the first question of each kind: parent, memory and times, when
// it is asked within kOpeningAnswersFor of the open, as the process list
// asks; later questions, and questions asked of a handle held longer, read
// the file afresh, so that no answer is older than that.
// see: fs/proc/base.c: an open /proc/<pid> file holds the struct pid; reads ESRCH once reaped
//
// Opened for termination, the handle holds a pidfd, which gives signals the
// same guarantee.
// see: pidfd_send_signal(2): a pidfd avoids the race of a recycled pid
class ProcessObject final : public KernelObject {
 public:
  // What the handle read when it was opened with a query right.
  struct Opening {
    UniqueFd stat;
    StatRecord stat_record;
    std::chrono::steady_clock::time_point stat_read_at;
    bool image_read = false;  // whether the executable's path was read at open
    std::optional<std::string> image_path;
    int image_error = 0;  // errno of a failed read of the path
  };

  enum class Question : std::uint8_t { Parent, Memory, Times };

  static constexpr std::chrono::milliseconds kOpeningAnswersFor{100};

  ProcessObject(ProcessFiles& files, std::uint32_t pid, win::DWORD access, Opening opening,
                UniqueFd pidfd)
      : files_(files),
        pid_(pid),
        access_(access),
        opening_(std::move(opening)),
        pidfd_(std::move(pidfd)) {}

  std::uint32_t pid() const { return pid_; }
  win::DWORD access() const { return access_; }
  int pidfd() const { return pidfd_.get(); }
  // Whether the handle was opened with a query right.
  bool can_query() const { return opening_.stat.valid(); }

  // The stat record that answers a question: the one read at open for the
  // first question of its kind, else a fresh one read into `fresh`; null
  // with errno set when the process is gone or cannot be read.
  const StatRecord* stat_for(Question question, StatRecord& fresh);

  // The path of the process's executable: the one read at open for the
  // first question, then a fresh one; nullopt with errno set when it cannot
  // be read, or when the process is gone.
  std::optional<std::string> image_path();

  // Whether the process the handle was opened for has not gone yet; errno
  // is set when it has.
  bool still_there() const;

 private:
  bool first_of_its_kind(Question question) { return !answered_[index(question)].exchange(true); }
  static std::size_t index(Question question) { return static_cast<std::size_t>(question); }

  ProcessFiles& files_;
  std::uint32_t pid_;
  win::DWORD access_;
  Opening opening_;
  UniqueFd pidfd_;
  std::array<std::atomic<bool>, 3> answered_{};
  std::atomic<bool> image_answered_{false};
};

// Opens the process with the pid through the files, as OpenProcess does; a
// handle, or null with the last error set.
win::HANDLE open_process(ProcessFiles& files, win::DWORD access, std::uint32_t pid);

// The process object behind a handle, or null when the handle is not one.
ProcessObject* as_process(win::HANDLE handle);

}  // namespace hostlens::platform::linux_host
