// The process's native standard error, as the diagnostic lines reach it
// through the host's writer: whole lines, and no end to the process when
// nobody reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "src/diagnostics.h"
#include "support/test_host.h"

namespace hostlens {
namespace {

TEST(StandardErrorSink, WritesEachLineWholeUnderConcurrentWriters) {
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::string written;
  {
    const test_host::CapturedStandardError captured;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        // Long lines, so that an unlocked write would be split and mixed.
        const std::string line = "[ETW] " + std::string(5000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) standard_error_sink().write_line(line);
      });
    }
    for (std::thread& writer : writers) writer.join();
    ASSERT_TRUE(flush_diagnostics(std::chrono::seconds(30)));
    written = captured.text();
  }

  std::istringstream lines(written);
  std::map<std::string, int> counts;
  for (std::string line; std::getline(lines, line);) ++counts[line];
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [line, count] : counts) {
    EXPECT_EQ(line.size(), 5006u);
    EXPECT_EQ(count, kLines);
  }
}

TEST(StandardErrorSink, DropsALineToAClosedPipeWithoutEndingTheProcess) {
  {
    const test_host::StandardErrorToClosedPipe closed;
    standard_error_sink().write_line("[ETW] nobody reads this");
    EXPECT_TRUE(flush_diagnostics(std::chrono::seconds(30)));
  }
  SUCCEED() << "the process is still running";
}

}  // namespace
}  // namespace hostlens
