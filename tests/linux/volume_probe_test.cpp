// A volume's answer waited for up to a deadline, on readers that answer at
// once and on one that stalls until it is released.
#include "platform/linux/readers/volume_probe.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace hostlens {
namespace {

using namespace std::chrono_literals;
using platform::linux_host::probe_volume;
using platform::linux_host::VolumeAnswer;
using platform::linux_host::VolumeProbe;
using Outcome = VolumeProbe::Outcome;

// A file system that does not answer until it is released, and counts the
// calls made of it. Shared with the probes' threads, which may outlive a test.
struct StalledVolume {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<int> calls = 0;

  void release() {
    const std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

platform::linux_host::VolumeReader stalling(const std::shared_ptr<StalledVolume>& volume) {
  return [volume](const std::string&) {
    ++volume->calls;
    std::unique_lock lock(volume->mutex);
    volume->released_cv.wait(lock, [&] { return volume->released; });
    return VolumeAnswer{.is_directory = true};
  };
}

VolumeAnswer answering(const std::string&) {
  return VolumeAnswer{.is_directory = true};
}

// The stalled paths are the process's: each test stalls paths of its own.
std::string unique_path(const char* name) {
  static std::atomic<int> next = 0;
  return std::string("/hostlens-test/") + name + "-" + std::to_string(++next);
}

TEST(ProbeVolume, AnswersWhatTheFileSystemSays) {
  const VolumeProbe root = probe_volume("/", 10s);
  ASSERT_EQ(root.outcome, Outcome::Answered);
  EXPECT_TRUE(root.answer.is_directory);
  EXPECT_EQ(root.answer.error, 0);
  EXPECT_GT(root.answer.figures.f_blocks, 0u);

  const VolumeProbe missing = probe_volume("/hostlens-no-such-volume", 10s);
  ASSERT_EQ(missing.outcome, Outcome::Answered);
  EXPECT_FALSE(missing.answer.is_directory);
  EXPECT_EQ(missing.answer.error, ENOENT);
}

TEST(ProbeVolume, GivesUpAtTheDeadlineAndLeavesOneThreadPerStalledPath) {
  const auto volume = std::make_shared<StalledVolume>();
  const std::string path = unique_path("stalled");
  EXPECT_EQ(probe_volume(path, 50ms, stalling(volume)).outcome, Outcome::Stalled);
  EXPECT_EQ(probe_volume(path, 50ms, stalling(volume)).outcome, Outcome::Stalled);
  EXPECT_EQ(probe_volume(path, 50ms, answering).outcome, Outcome::Stalled);
  EXPECT_EQ(volume->calls, 1);  // the later probes started no thread

  // Another path is not held up by it.
  EXPECT_EQ(probe_volume(unique_path("healthy"), 10s, answering).outcome, Outcome::Answered);

  // Once the stalled call returns, the path is probed again.
  volume->release();
  VolumeProbe again;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    again = probe_volume(path, 10s, answering);
    if (again.outcome == Outcome::Answered) break;
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(again.outcome, Outcome::Answered);
  EXPECT_TRUE(again.answer.is_directory);
}

TEST(ProbeVolume, AForkedChildProbesThePathsItsParentWaitsOn) {
  const auto volume = std::make_shared<StalledVolume>();
  const std::string path = unique_path("stalled-before-fork");
  ASSERT_EQ(probe_volume(path, 50ms, stalling(volume)).outcome, Outcome::Stalled);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child has no thread waiting on the path: it must not count it.
    const bool answered = probe_volume(path, 10s, answering).outcome == Outcome::Answered;
    ::_exit(answered ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(probe_volume(path, 50ms, answering).outcome, Outcome::Stalled);  // still, here
  volume->release();
}

TEST(ProbeVolume, TheReadingThreadTakesNoSignal) {
  auto blocked = std::make_shared<std::atomic<bool>>(false);
  const VolumeProbe probe =
      probe_volume(unique_path("signals"), 10s, [blocked](const std::string&) {
        sigset_t mask{};
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        *blocked = sigismember(&mask, SIGINT) == 1 && sigismember(&mask, SIGTERM) == 1;
        return VolumeAnswer{};
      });
  ASSERT_EQ(probe.outcome, Outcome::Answered);
  EXPECT_TRUE(*blocked);
}

}  // namespace
}  // namespace hostlens
