#include "platform/linux/readers/volume_probe.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/host.h"

namespace hostlens::platform::linux_host {
namespace {

// The paths whose probes were given up on while their threads still wait,
// with the number of such threads. It is never destroyed: a waiting thread
// may return while the process exits.
struct StalledPaths {
  std::mutex mutex;
  std::map<std::string, int, std::less<>> waiting;
};

StalledPaths*& stalled_paths_slot() {
  static StalledPaths* paths = nullptr;
  return paths;
}

StalledPaths& stalled_paths() {
  static std::once_flag created;
  std::call_once(created, [] {
    stalled_paths_slot() = new StalledPaths;
    // The child has none of the waiting threads, and the parent's lock may
    // have been held by one of them at the fork: start afresh.
    after_fork_in_child([] { stalled_paths_slot() = new StalledPaths; });
  });
  return *stalled_paths_slot();
}

bool is_stalled(const std::string& path) {
  StalledPaths& paths = stalled_paths();
  const std::lock_guard lock(paths.mutex);
  return paths.waiting.contains(path);
}

// One probe's answer, shared by the thread that reads and the one that waits.
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable arrived;
  std::optional<VolumeAnswer> answer;
  bool given_up = false;  // the waiter left; the path counts as stalled
};

// Runs on the probe's own thread. Locks are taken in the order answer, then
// stalled paths, here and in the waiter.
void answer_probe(const std::shared_ptr<PendingAnswer>& pending, const std::string& path,
                  const VolumeReader& read) {
  VolumeAnswer answer = read(path);
  const std::lock_guard lock(pending->mutex);
  pending->answer = answer;
  if (pending->given_up) {
    StalledPaths& paths = stalled_paths();
    const std::lock_guard paths_lock(paths.mutex);
    const auto found = paths.waiting.find(path);
    if (found != paths.waiting.end() && --found->second == 0) paths.waiting.erase(found);
  }
  pending->arrived.notify_one();
}

// Starts the probe's thread with every signal blocked; false when no
// thread can be started.
bool start_probe(const std::shared_ptr<PendingAnswer>& pending, const std::string& path,
                 const VolumeReader& read) {
  sigset_t all{};
  sigset_t previous{};
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    std::thread([pending, path, read] {
      set_current_thread_name("hostlens-volume");
      answer_probe(pending, path, read);
    }).detach();
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

VolumeProbe unanswered(VolumeProbe::Outcome outcome) {
  VolumeProbe probe;
  probe.outcome = outcome;
  return probe;
}

}  // namespace

VolumeAnswer read_volume(const std::string& path) {
  VolumeAnswer answer;
  struct stat info {};
  answer.is_directory = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  if (::statvfs(path.c_str(), &answer.figures) != 0) answer.error = errno;
  return answer;
}

VolumeProbe probe_volume(const std::string& path, std::chrono::milliseconds deadline,
                         const VolumeReader& read) {
  if (is_stalled(path)) return unanswered(VolumeProbe::Outcome::Stalled);

  const auto pending = std::make_shared<PendingAnswer>();
  if (!start_probe(pending, path, read)) return unanswered(VolumeProbe::Outcome::NotStarted);
  std::unique_lock lock(pending->mutex);
  if (pending->arrived.wait_for(lock, deadline, [&] { return pending->answer.has_value(); })) {
    VolumeProbe answered;
    answered.answer = *pending->answer;
    return answered;
  }
  pending->given_up = true;
  StalledPaths& paths = stalled_paths();
  const std::lock_guard paths_lock(paths.mutex);
  ++paths.waiting[path];
  return unanswered(VolumeProbe::Outcome::Stalled);
}

}  // namespace hostlens::platform::linux_host
