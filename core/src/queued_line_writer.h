// Whole lines handed to a stream by a thread of their own, in the order
// they were handed over.
//
// Handing a line over never waits for the stream. A writer may hold a lock
// that the stream's reader needs: a Python call holds the interpreter lock,
// and when standard error is a pipe drained by a Python thread, a write
// that waits for room in the pipe waits for itself. Only the writer thread
// ever waits for the stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "src/diagnostics.h"

namespace hostlens {

class QueuedLineWriter final : public DiagnosticSink {
 public:
  // Writes all of the bytes to the stream, waiting as long as the stream
  // makes it wait; what cannot be written is dropped.
  using WriteBytes = std::function<void(std::string_view bytes)>;
  // Runs the body on a new thread and returns true, or returns false when
  // no thread can be made now.
  using StartThread = std::function<bool(std::function<void()> body)>;

  // What may wait for the stream at most, in bytes: about 16,000
  // connections' worth of queue statistics lines.
  static constexpr std::size_t kDefaultCapacity = std::size_t{8} << 20;
  // One write takes whole lines up to this size, the most a pipe takes in
  // one piece, so that no line is mixed with what other writers of the
  // stream write; a longer line is written on its own.
  static constexpr std::size_t kLargestBatch = 4096;

  explicit QueuedLineWriter(WriteBytes write, std::size_t capacity = kDefaultCapacity,
                            StartThread start = start_detached_thread);
  QueuedLineWriter(const QueuedLineWriter&) = delete;
  QueuedLineWriter& operator=(const QueuedLineWriter&) = delete;
  // Writes what is queued, then ends the thread; waits for both.
  ~QueuedLineWriter() override;

  // Queues the line and a line end, and returns. A line that would take the
  // queue past its capacity is dropped. The thread is made with the first
  // line; while it cannot be made, the lines wait for the next attempt,
  // made with every later line.
  void write_line(std::string_view line) override;

  // Waits until every line handed over before the call has been written,
  // or until the patience runs out; true when they all were.
  bool flush(std::chrono::milliseconds patience);

  // Lines dropped because the queue was full.
  std::uint64_t dropped_lines() const;

  static bool start_detached_thread(std::function<void()> body);

 private:
  void start_thread_if_needed();  // with the lock held
  // The lines of the next write, taken off the queue; with the lock held.
  std::string take_batch(std::uint64_t& taken);
  void drain();

  const WriteBytes write_;
  const std::size_t capacity_;
  const StartThread start_;

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  std::size_t queued_bytes_ = 0;  // of the lines queued and those being written
  std::uint64_t handed_over_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t dropped_ = 0;
  bool thread_running_ = false;
  bool stopping_ = false;
};

}  // namespace hostlens
