// The kernel network trace on the Win32 layer. It starts once per process
// and writes to the native standard error, so a child runs it with its
// standard error in a file. Without the right to trace (or under Wine,
// where OpenTraceW always fails), the service reports its failure in order
// and the process goes on.
#include "src/network_trace.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/child_mode.h"
#include "support/test_host.h"

namespace hostlens {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

constexpr std::string_view kTraceChild = "network-trace";

// Starts the trace, twice, and waits to be ended.
const test_host::ChildMode trace_child(kTraceChild, [] {
  start_network_trace();
  start_network_trace();
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
});

std::vector<std::string> lines_of(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Wine's own complaints about the host's devices are not the trace's.
    if (line.starts_with("[ETW] ")) lines.push_back(line);
  }
  return lines;
}

TEST(Win32NetworkTrace, WithoutASessionTheFailureIsReportedInOrderAndNothingEnds) {
  const fs::path output = fs::temp_directory_path() /
                          ("hostlens-trace-" + std::to_string(test_host::current_process_id()));
  std::vector<std::string> lines;
  {
    test_host::ChildProcess child(kTraceChild, output);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lines.size() < 5 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      lines = lines_of(output);
    }
    // The service has given up; the process it ran in goes on.
    EXPECT_FALSE(child.ends_within(std::chrono::milliseconds(500)));
    lines = lines_of(output);
  }
  fs::remove(output);

  if (lines.size() > 3 && lines[3] == "[ETW] Kernel trace started successfully") {
    GTEST_SKIP() << "the trace started: this test is for a process without the right to trace";
  }
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + 3),
              ElementsAre("[ETW] Starting kernel network trace thread...",
                          "[ETW] Building kernel trace session with the TCP/IP provider...",
                          "[ETW] Starting trace session..."));
  // Wine's StartTraceW pretends to start a session; its OpenTraceW refuses.
  EXPECT_THAT(lines[3],
              StartsWith(test_host::running_under_wine()
                             ? "[ETW] Kernel trace failed to start: OpenTraceW failed: "
                             : "[ETW] Kernel trace failed to start: StartTraceW failed: "));
  EXPECT_EQ(lines[4], "[ETW] The kernel network trace requires Administrator privileges");
}

}  // namespace
}  // namespace hostlens
