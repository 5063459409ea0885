#include "src/diagnostics.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace hostlens {
namespace {

// Points the process's standard error at another descriptor while it lives.
class RedirectedStandardError {
 public:
  explicit RedirectedStandardError(int target) : saved_(::dup(STDERR_FILENO)) {
    ::dup2(target, STDERR_FILENO);
  }
  RedirectedStandardError(const RedirectedStandardError&) = delete;
  RedirectedStandardError& operator=(const RedirectedStandardError&) = delete;
  ~RedirectedStandardError() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

TEST(StandardErrorSink, WritesEachLineWholeUnderConcurrentWriters) {
  char path[] = "/tmp/hostlens-stderr-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  {
    const RedirectedStandardError redirect(file);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        // Long lines, so that an unlocked write would be split and mixed.
        const std::string line = "[ETW] " + std::string(5000, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) standard_error_sink().write_line(line);
      });
    }
    for (std::thread& writer : writers) writer.join();
  }
  ::close(file);

  std::ifstream written(path);
  std::map<std::string, int> counts;
  for (std::string line; std::getline(written, line);) ++counts[line];
  std::remove(path);
  ASSERT_EQ(counts.size(), static_cast<std::size_t>(kThreads));
  for (const auto& [line, count] : counts) {
    EXPECT_EQ(line.size(), 5006u);
    EXPECT_EQ(count, kLines);
  }
}

TEST(StandardErrorSink, DropsALineToAClosedPipeWithoutEndingTheProcess) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  {
    const RedirectedStandardError redirect(ends[1]);
    standard_error_sink().write_line("[ETW] nobody reads this");
  }
  ::close(ends[1]);
  SUCCEED() << "the process is still running";
}

}  // namespace
}  // namespace hostlens
