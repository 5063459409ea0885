#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/child_mode.h"
#include "support/test_host.h"

extern char** environ;

namespace hostlens::test_host {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " failed");
}

// Points standard error at another descriptor while it lives.
class StandardErrorRedirect {
 public:
  explicit StandardErrorRedirect(int target) : saved_(::dup(STDERR_FILENO)) {
    ::dup2(target, STDERR_FILENO);
  }
  StandardErrorRedirect(const StandardErrorRedirect&) = delete;
  StandardErrorRedirect& operator=(const StandardErrorRedirect&) = delete;
  ~StandardErrorRedirect() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

}  // namespace

std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

std::filesystem::path current_executable() {
  return std::filesystem::read_symlink("/proc/self/exe");
}

bool running_under_wine() {
  return false;
}

bool wine_lies_about(std::string_view /*what*/) {
  return false;
}

struct ChildProcess::Native {
  pid_t pid = -1;
  bool reaped = false;
};

ChildProcess::ChildProcess(std::string_view mode,
                           const std::optional<std::filesystem::path>& standard_error)
    : native_(std::make_unique<Native>()) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (standard_error) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, standard_error->c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  std::string program = "/proc/self/exe";
  std::string argument = child_mode_argument(mode);
  std::array<char*, 3> argv = {program.data(), argument.data(), nullptr};
  const int status =
      ::posix_spawn(&native_->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) fail("posix_spawn");
}

ChildProcess::~ChildProcess() {
  if (native_->reaped) return;
  ::kill(native_->pid, SIGKILL);
  ::waitpid(native_->pid, nullptr, 0);
}

std::uint32_t ChildProcess::pid() const {
  return static_cast<std::uint32_t>(native_->pid);
}

bool ChildProcess::ends_within(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!native_->reaped) {
    native_->reaped = ::waitpid(native_->pid, nullptr, WNOHANG) == native_->pid;
    if (native_->reaped || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return native_->reaped;
}

struct CapturedStandardError::Native {
  std::filesystem::path path;
  int file = -1;
  std::optional<StandardErrorRedirect> redirect;
};

CapturedStandardError::CapturedStandardError() : native_(std::make_unique<Native>()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "hostlens-stderr-XXXXXX");
  native_->file = ::mkstemp(pattern.data());
  if (native_->file < 0) fail("mkstemp");
  native_->path = pattern;
  native_->redirect.emplace(native_->file);
}

CapturedStandardError::~CapturedStandardError() {
  native_->redirect.reset();
  ::close(native_->file);
  std::filesystem::remove(native_->path);
}

std::string CapturedStandardError::text() const {
  std::ostringstream text;
  text << std::ifstream(native_->path).rdbuf();
  return text.str();
}

struct StandardErrorToClosedPipe::Native {
  int write_end = -1;
  std::optional<StandardErrorRedirect> redirect;
};

StandardErrorToClosedPipe::StandardErrorToClosedPipe() : native_(std::make_unique<Native>()) {
  std::array<int, 2> ends{};
  if (::pipe(ends.data()) != 0) fail("pipe");
  ::close(ends[0]);
  native_->write_end = ends[1];
  native_->redirect.emplace(ends[1]);
}

StandardErrorToClosedPipe::~StandardErrorToClosedPipe() {
  native_->redirect.reset();
  ::close(native_->write_end);
}

std::string current_thread_name() {
  std::array<char, 16> name{};
  ::pthread_getname_np(::pthread_self(), name.data(), name.size());
  return name.data();
}

}  // namespace hostlens::test_host
