#include "src/queued_line_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace hostlens {
namespace {

using namespace std::chrono_literals;

// A stream that keeps every write, and that can be stalled (as a pipe
// nobody reads) until it is let go.
class StallableStream {
 public:
  QueuedLineWriter::WriteBytes writer() {
    return [this](std::string_view bytes) {
      std::unique_lock lock(lock_);
      stalled_writes_ += stalled_ ? 1 : 0;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !stalled_; });
      writes_.emplace_back(bytes);
    };
  }
  void stall() {
    const std::lock_guard lock(lock_);
    stalled_ = true;
  }
  void let_go() {
    const std::lock_guard lock(lock_);
    stalled_ = false;
    changed_.notify_all();
  }
  // Waits until a write is stuck in the stalled stream.
  bool wait_for_a_stuck_write() {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, 10s, [this] { return stalled_writes_ > 0; });
  }
  std::vector<std::string> writes() const {
    const std::lock_guard lock(lock_);
    return writes_;
  }
  std::string text() const {
    std::string all;
    for (const std::string& write : writes()) all += write;
    return all;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool stalled_ = false;
  int stalled_writes_ = 0;
  std::vector<std::string> writes_;
};

std::string numbered_line(int number, std::size_t width) {
  std::string line = std::to_string(number);
  line.resize(width, '.');
  return line;
}

std::string numbered_lines(int first, int count, std::size_t width = 20) {
  std::string text;
  for (int i = first; i < first + count; ++i) text += numbered_line(i, width) + "\n";
  return text;
}

void write_numbered_lines(QueuedLineWriter& writer, int first, int count, std::size_t width = 20) {
  for (int i = first; i < first + count; ++i) writer.write_line(numbered_line(i, width));
}

// Stalls the stream with the writer's thread stuck writing the line.
void stall_writing(StallableStream& stream, QueuedLineWriter& writer, std::string_view line) {
  stream.stall();
  writer.write_line(line);
  ASSERT_TRUE(stream.wait_for_a_stuck_write());
}

TEST(QueuedLineWriter, AWriterNeverWaitsForAStalledStream) {
  StallableStream stream;
  QueuedLineWriter writer(stream.writer());
  stall_writing(stream, writer, "first");
  // The stream takes nothing now; every line is still handed over at once.
  write_numbered_lines(writer, 0, 10'000);
  EXPECT_FALSE(writer.flush(20ms));

  stream.let_go();
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(stream.text(), "first\n" + numbered_lines(0, 10'000));
  EXPECT_EQ(writer.dropped_lines(), 0u);
}

TEST(QueuedLineWriter, WritesWholeLinesInBatchesAPipeTakesInOnePiece) {
  StallableStream stream;
  QueuedLineWriter writer(stream.writer());
  stall_writing(stream, writer, "first");
  write_numbered_lines(writer, 0, 500, 99);  // 100 bytes a line
  writer.write_line(std::string(6000, 'L'));
  write_numbered_lines(writer, 500, 3, 99);
  stream.let_go();
  ASSERT_TRUE(writer.flush(10s));

  const std::vector<std::string> writes = stream.writes();
  for (const std::string& write : writes) {
    EXPECT_TRUE(write.ends_with('\n'));
    EXPECT_TRUE(write.size() <= QueuedLineWriter::kLargestBatch || write.size() == 6001)
        << write.size();
  }
  // 500 lines of 100 bytes go in 40-line writes, not one write a line.
  EXPECT_LT(writes.size(), 20u);
  EXPECT_EQ(stream.text(), "first\n" + numbered_lines(0, 500, 99) + std::string(6000, 'L') + "\n" +
                               numbered_lines(500, 3, 99));
}

TEST(QueuedLineWriter, DropsTheLinesThatFindTheQueueFullAndKeepsTheOrderOfTheRest) {
  StallableStream stream;
  QueuedLineWriter writer(stream.writer(), /*capacity=*/1000);
  // The stuck line's 100 bytes still count against the capacity.
  stall_writing(stream, writer, std::string(99, 'a'));
  write_numbered_lines(writer, 0, 20, 99);  // room for 9 more of 100 bytes
  stream.let_go();
  ASSERT_TRUE(writer.flush(10s));
  write_numbered_lines(writer, 100, 2, 99);  // room again
  ASSERT_TRUE(writer.flush(10s));

  EXPECT_EQ(writer.dropped_lines(), 11u);
  EXPECT_EQ(stream.text(),
            std::string(99, 'a') + "\n" + numbered_lines(0, 9, 99) + numbered_lines(100, 2, 99));
}

TEST(QueuedLineWriter, LinesWaitForAThreadThatCannotBeMadeYet) {
  StallableStream stream;
  int attempts = 0;
  bool threads_available = false;
  QueuedLineWriter writer(
      stream.writer(), QueuedLineWriter::kDefaultCapacity, [&](std::function<void()> body) {
        ++attempts;
        return threads_available && QueuedLineWriter::start_detached_thread(std::move(body));
      });
  writer.write_line("one");
  writer.write_line("two");
  EXPECT_FALSE(writer.flush(10s));  // nothing to wait for: there is no thread
  EXPECT_EQ(attempts, 3);

  threads_available = true;
  writer.write_line("three");
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(stream.text(), "one\ntwo\nthree\n");
  writer.write_line("four");
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(attempts, 4);  // the thread, once made, stays
}

TEST(QueuedLineWriter, FlushWaitsOnlyForTheLinesHandedOverBeforeIt) {
  StallableStream stream;
  QueuedLineWriter writer(stream.writer());
  EXPECT_TRUE(writer.flush(0ms));  // nothing handed over yet
  writer.write_line("before");
  ASSERT_TRUE(writer.flush(10s));
  EXPECT_EQ(stream.text(), "before\n");
}

TEST(QueuedLineWriter, WritesWhatIsQueuedBeforeItEnds) {
  StallableStream stream;
  {
    QueuedLineWriter writer(stream.writer());
    write_numbered_lines(writer, 0, 1000);
  }
  EXPECT_EQ(stream.text(), numbered_lines(0, 1000));
}

}  // namespace
}  // namespace hostlens
