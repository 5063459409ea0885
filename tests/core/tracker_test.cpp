#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "src/child_tracker.h"
#include "src/tracker_loop.h"

namespace hostlens {
namespace {

using Batch = std::optional<std::vector<int>>;

// Runs the loop with a tracking whose poll step is poll and that passes on
// every item it polls.
template <class Poll, class Deliver>
void run_polling(TrackerState& state, Poll poll, Deliver deliver, const TrackerSleep& sleep) {
  struct {
    Poll& step;
    Batch poll(std::uint32_t pid) { return step(pid); }
  } tracking{poll};
  run_tracker(state, tracking, deliver, sleep);
}

// A sleeper that records each pause and stops the tracker after `polls`.
struct CountingSleep {
  TrackerState& state;
  int polls;
  std::vector<std::chrono::milliseconds> pauses;

  TrackerSleep as_function() {
    return [this](std::chrono::milliseconds pause) {
      pauses.push_back(pause);
      if (static_cast<int>(pauses.size()) == polls) state.stop();
    };
  }
};

TEST(TrackerLoop, PollsDeliversAndSleepsUntilStopped) {
  TrackerState state(42);
  CountingSleep sleep{state, 3, {}};
  std::vector<std::uint32_t> polled;
  std::vector<int> delivered;
  int next = 0;
  run_polling(
      state,
      [&](std::uint32_t pid) -> Batch {
        polled.push_back(pid);
        return std::vector<int>{next++};
      },
      [&](int item) {
        delivered.push_back(item);
        return Delivery::Continue;
      },
      sleep.as_function());
  EXPECT_EQ(polled, (std::vector<std::uint32_t>{42, 42, 42}));
  EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(sleep.pauses, std::vector<std::chrono::milliseconds>(3, kTrackerPollInterval));
}

TEST(TrackerLoop, FailedPollDeliversNothingAndPollsAgain) {
  TrackerState state(1);
  CountingSleep sleep{state, 2, {}};
  int polls = 0;
  std::vector<int> delivered;
  run_polling(
      state,
      [&](std::uint32_t) -> Batch { return ++polls == 1 ? Batch{} : Batch{std::vector<int>{7}}; },
      [&](int item) {
        delivered.push_back(item);
        return Delivery::Continue;
      },
      sleep.as_function());
  EXPECT_EQ(polls, 2);
  EXPECT_EQ(delivered, std::vector<int>{7});
}

TEST(TrackerLoop, StopDuringDeliveryFinishesTheBatchThenEnds) {
  TrackerState state(1);
  int polls = 0;
  int sleeps = 0;
  std::vector<int> delivered;
  run_polling(
      state,
      [&](std::uint32_t) -> Batch {
        ++polls;
        return std::vector<int>{1, 2, 3};
      },
      [&](int item) {
        // Stopping from inside a delivery must not deadlock.
        state.stop();
        state.stop();
        delivered.push_back(item);
        return Delivery::Continue;
      },
      [&](std::chrono::milliseconds) { ++sleeps; });
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3}));
}

TEST(TrackerLoop, EndsWhenADeliveryCannotGoOn) {
  TrackerState state(1);
  int sleeps = 0;
  std::vector<int> delivered;
  run_polling(
      state,
      [&](std::uint32_t) -> Batch {
        return std::vector<int>{1, 2};
      },
      [&](int item) {
        delivered.push_back(item);
        return Delivery::EndThread;
      },
      [&](std::chrono::milliseconds) { ++sleeps; });
  EXPECT_EQ(delivered, std::vector<int>{1});
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(state.running());
}

TEST(TrackerLoop, StoppedBeforeTheFirstPollNeverPolls) {
  TrackerState state(1);
  state.stop();
  int polls = 0;
  run_polling(
      state,
      [&](std::uint32_t) -> Batch {
        ++polls;
        return Batch{};
      },
      [](int) { return Delivery::Continue; }, [](std::chrono::milliseconds) {});
  EXPECT_EQ(polls, 0);
}

TEST(TrackerLoop, PassesOnOnlyWhatTheTrackingCallsNew) {
  struct Tracking {
    int polls = 0;
    KnownSet<int> known;
    Batch poll(std::uint32_t) { return std::vector<int>{1, 2, ++polls + 1}; }
    bool is_new(int item) { return known.insert_if_new(item); }
  } tracking;
  TrackerState state(1);
  CountingSleep sleep{state, 3, {}};
  std::vector<int> delivered;
  run_tracker(
      state, tracking,
      [&](int item) {
        delivered.push_back(item);
        return Delivery::Continue;
      },
      sleep.as_function());
  EXPECT_EQ(delivered, (std::vector<int>{1, 2, 3, 4}));
}

TEST(KnownSet, ReportsEachKeyOnce) {
  KnownSet<std::uint32_t> known;
  EXPECT_TRUE(known.insert_if_new(5));
  EXPECT_FALSE(known.insert_if_new(5));
  EXPECT_TRUE(known.insert_if_new(6));
}

ProcessInfo record(std::uint32_t pid, std::uint32_t ppid) {
  ProcessInfo process;
  process.pid = pid;
  process.ppid = ppid;
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a literal
  // followed by a temporary string, at -O3.
  process.name = "p";
  process.name += std::to_string(pid);
  process.exe_path = "C:\\bin\\";
  process.exe_path += process.name;
  process.exe_path += ".exe";
  process.cmdline = {process.exe_path};
  return process;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> walk(
    std::uint32_t root, const std::vector<ProcessInfo>& processes) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (const ChildProcessEvent& event : find_descendants(root, processes)) {
    found.emplace_back(event.pid, event.ppid);
  }
  return found;
}

using Pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(FindDescendants, WalksTheTreeDepthFirstFromTheLastChild) {
  std::vector<ProcessInfo> processes = {record(200, 100), record(300, 100), record(400, 300)};
  EXPECT_EQ(walk(100, processes), (Pairs{{200, 100}, {300, 100}, {400, 300}}));

  processes.push_back(record(500, 200));
  processes.push_back(record(310, 300));
  EXPECT_EQ(walk(100, processes),
            (Pairs{{200, 100}, {300, 100}, {400, 300}, {310, 300}, {500, 200}}));
}

TEST(FindDescendants, StopsAtCyclesAndIgnoresUnrelatedProcesses) {
  const std::vector<ProcessInfo> processes = {record(200, 100), record(300, 200), record(100, 300),
                                              record(600, 700), record(700, 600)};
  EXPECT_EQ(walk(100, processes), (Pairs{{200, 100}, {300, 200}}));
  EXPECT_EQ(walk(999, processes), Pairs{});
}

TEST(FindDescendants, CopiesTheRecord) {
  std::vector<ProcessInfo> processes = {record(200, 100)};
  processes[0].creation_time = 77;
  const auto events = find_descendants(100, processes);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "p200");
  EXPECT_EQ(events[0].exe_path, "C:\\bin\\p200.exe");
  EXPECT_EQ(events[0].cmdline, std::vector<std::string>{"C:\\bin\\p200.exe"});
  EXPECT_EQ(events[0].creation_time, 77u);
}

// A tracker that polls its whole tree from one reading of the process list:
// 800 children and a grandchild below each cost one reading, not one per
// process expanded.
TEST(ChildProcessTracking, ReadsTheProcessListOncePerPoll) {
  std::vector<ProcessInfo> processes;
  for (std::uint32_t child = 1000; child < 1800; ++child) {
    processes.push_back(record(child, 100));
    processes.push_back(record(child + 10'000, child));
  }
  int reads = 0;
  const ChildProcessTracking tracking([&]() -> Result<std::vector<ProcessInfo>> {
    ++reads;
    return processes;
  });
  const auto batch = tracking.poll(100);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->size(), 1600u);
  EXPECT_EQ(reads, 1);

  const ChildProcessTracking failing(
      []() -> Result<std::vector<ProcessInfo>> { return Error::windows_api("down"); });
  EXPECT_FALSE(failing.poll(100).has_value());
}

// Each process is new once; a process that takes the pid of one passed on
// before (another creation time) is a new process.
TEST(ChildProcessTracking, CallsEachProcessNewOnceAndAPidsNewProcessNewAgain) {
  const auto created = [](std::uint32_t pid, std::uint32_t ppid, std::uint64_t creation_time) {
    ProcessInfo process = record(pid, ppid);
    process.creation_time = creation_time;
    return process;
  };
  std::vector<ProcessInfo> processes = {created(200, 100, 5)};
  ChildProcessTracking tracking([&] { return Result(processes); });
  const auto is_new = [&](std::uint32_t root) {
    std::vector<std::uint32_t> fresh;
    const auto batch = tracking.poll(root);
    for (const ChildProcessEvent& event : *batch) {
      if (tracking.is_new(event)) fresh.push_back(event.pid);
    }
    return fresh;
  };
  EXPECT_EQ(is_new(100), std::vector<std::uint32_t>{200});
  processes.push_back(created(300, 200, 6));
  EXPECT_EQ(is_new(100), std::vector<std::uint32_t>{300});
  EXPECT_EQ(is_new(100), std::vector<std::uint32_t>{});
  processes = {created(200, 100, 9)};  // 200 ended, and a new child took its pid
  EXPECT_EQ(is_new(100), std::vector<std::uint32_t>{200});
  EXPECT_EQ(is_new(100), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace hostlens
