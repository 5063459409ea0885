// What the tests on a real host need of that host, beyond the seam: this
// process's id, child processes, loopback sockets, the native standard
// error stream and thread names. linux/ and win32/ each implement it, the
// sockets through loopback_socket.cpp over their socket_api.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace hostlens::test_host {

std::uint32_t current_process_id();
std::filesystem::path current_executable();

// Whether this program runs under Wine, which answers some operations
// differently from Windows.
bool running_under_wine();

// For an assertion that Wine 8 is known to answer wrongly: under Wine, says
// in the test's output that the assertion is skipped and why, and returns
// true. Use as: if (!wine_lies_about("...")) EXPECT_...
bool wine_lies_about(std::string_view what);

// A copy of this test program, started in one of its child modes (see
// child_mode.h). Its standard error goes to the given file, or to this
// program's own. The destructor ends the child if it still runs and waits
// for it.
class ChildProcess {
 public:
  explicit ChildProcess(std::string_view mode,
                        const std::optional<std::filesystem::path>& standard_error = std::nullopt);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  std::uint32_t pid() const;
  // Whether the child ends within the time given.
  bool ends_within(std::chrono::milliseconds patience);

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

enum class Family { V4, V6 };

// A socket bound to the loopback address of its family, on a port the
// system chose.
class LoopbackSocket {
 public:
  static LoopbackSocket tcp_listener(Family family);
  static LoopbackSocket udp(Family family);

  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&&) = delete;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket();

  std::uint16_t port() const;
  void send(std::string_view bytes) const;
  // A new connection to this listener, and its accepted end.
  std::pair<LoopbackSocket, LoopbackSocket> connect() const;

 private:
  LoopbackSocket(std::intptr_t native, Family family);
  std::intptr_t native_;
  Family family_;
};

// Points this process's native standard error at a fresh file while it
// lives; text() is what was written there so far.
class CapturedStandardError {
 public:
  CapturedStandardError();
  CapturedStandardError(const CapturedStandardError&) = delete;
  CapturedStandardError& operator=(const CapturedStandardError&) = delete;
  ~CapturedStandardError();

  std::string text() const;

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// Points this process's native standard error at a pipe whose reading end
// is closed, while it lives.
class StandardErrorToClosedPipe {
 public:
  StandardErrorToClosedPipe();
  StandardErrorToClosedPipe(const StandardErrorToClosedPipe&) = delete;
  StandardErrorToClosedPipe& operator=(const StandardErrorToClosedPipe&) = delete;
  ~StandardErrorToClosedPipe();

 private:
  struct Native;
  std::unique_ptr<Native> native_;
};

// The calling thread's name as the system's tools show it.
std::string current_thread_name();

}  // namespace hostlens::test_host
