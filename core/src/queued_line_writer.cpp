#include "src/queued_line_writer.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace hostlens {

QueuedLineWriter::QueuedLineWriter(WriteBytes write, std::size_t capacity, StartThread start)
    : write_(std::move(write)), capacity_(capacity), start_(std::move(start)) {}

QueuedLineWriter::~QueuedLineWriter() {
  std::unique_lock lock(lock_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return !thread_running_; });
}

bool QueuedLineWriter::start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void QueuedLineWriter::write_line(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line);
  whole.push_back('\n');
  const std::lock_guard lock(lock_);
  if (whole.size() > capacity_ - queued_bytes_ || stopping_) {
    ++dropped_;
    return;
  }
  queued_bytes_ += whole.size();
  lines_.push_back(std::move(whole));
  ++handed_over_;
  start_thread_if_needed();
  changed_.notify_all();
}

bool QueuedLineWriter::flush(std::chrono::milliseconds patience) {
  std::unique_lock lock(lock_);
  const std::uint64_t target = handed_over_;
  if (written_ >= target) return true;
  start_thread_if_needed();
  if (!thread_running_) return false;
  return changed_.wait_for(lock, patience, [&] { return written_ >= target; });
}

std::uint64_t QueuedLineWriter::dropped_lines() const {
  const std::lock_guard lock(lock_);
  return dropped_;
}

void QueuedLineWriter::start_thread_if_needed() {
  if (thread_running_) return;
  thread_running_ = start_([this] {
    try {
      drain();
    } catch (const std::bad_alloc&) {
      // No memory for a batch: the lines stay queued, and the next line
      // starts a thread again.
      const std::lock_guard lock(lock_);
      thread_running_ = false;
      changed_.notify_all();
    }
  });
}

std::string QueuedLineWriter::take_batch(std::uint64_t& taken) {
  std::size_t count = 1;
  std::size_t size = lines_.front().size();
  while (count < lines_.size() && size + lines_[count].size() <= kLargestBatch) {
    size += lines_[count++].size();
  }
  std::string batch;
  if (count == 1) {
    batch = std::move(lines_.front());
  } else {
    batch.reserve(size);  // the one step that may fail, before anything is taken
    for (std::size_t i = 0; i < count; ++i) batch += lines_[i];
  }
  lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count));
  taken = count;
  return batch;
}

void QueuedLineWriter::drain() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return !lines_.empty() || stopping_; });
    if (lines_.empty()) {
      // Stopping, with everything written: the last this thread touches.
      thread_running_ = false;
      changed_.notify_all();
      return;
    }
    std::uint64_t taken = 0;
    const std::string batch = take_batch(taken);
    lock.unlock();
    write_(batch);
    lock.lock();
    queued_bytes_ -= batch.size();
    written_ += taken;
    changed_.notify_all();
  }
}

}  // namespace hostlens
