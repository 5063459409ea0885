#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/host.h"

namespace hostlens::platform {
namespace {

// Blocks SIGPIPE on this thread while it lives, so that writing to a closed
// pipe fails with EPIPE instead of ending the process, and discards the
// signal that such a write leaves pending.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_only_);
    sigaddset(&pipe_only_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  ~SigpipeGuard() {
    if (raised_ && !already_pending_) {
      const timespec no_wait{};
      sigtimedwait(&pipe_only_, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t pipe_only_{};
  sigset_t previous_{};
  bool already_pending_ = false;
  bool raised_ = false;
};

// Whether the process had a standard error when this library was loaded.
// Without one then, none is used later: the next file the process opens
// takes the free descriptor 2 (an application's log, say), and the lines
// would land in it. The interpreter decides the same at its start (it sets
// sys.stderr to None and keeps it so).
const bool g_open_at_load = ::fcntl(STDERR_FILENO, F_GETFD) != -1;

}  // namespace

void write_standard_error(std::string_view bytes) {
  if (!g_open_at_load) return;
  SigpipeGuard guard;
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) guard.note_broken_pipe();
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace hostlens::platform
