#include "src/traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "trace_doubles.h"

namespace hostlens {
namespace {

using testing::CapturingSink;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::SyntheticEvent;

struct Handler {
  ProcessTrafficMap map;
  NetEventCounter counter;
  CapturingSink sink;

  void operator()(const NetworkEvent& event) { on_network_event(event, map, counter, sink); }
};

TEST(OnNetworkEvent, CountsTcpSendsAndReceivesOfBothFamilies) {
  Handler handler;
  handler(SyntheticEvent(10, {{"size", 100}, {"PID", 42}}));
  handler(SyntheticEvent(27, {{"size", 5}, {"PID", 42}}));
  handler(SyntheticEvent(26, {{"size", 7}, {"PID", 42}}));
  handler(SyntheticEvent(11, {{"size", 3}, {"PID", 43}}));

  EXPECT_EQ(handler.map.find(42), (TrafficTotals{107, 5}));
  EXPECT_EQ(handler.map.find(43), (TrafficTotals{0, 3}));
  using Entry = std::pair<std::uint32_t, TrafficTotals>;
  EXPECT_THAT(handler.map.all(), ElementsAre(Entry{42, {107, 5}}, Entry{43, {0, 3}}));
  EXPECT_THAT(handler.sink.lines(), ElementsAre("[ETW] NET event #0: pid=42 opcode=10 size=100",
                                                "[ETW] NET event #1: pid=42 opcode=27 size=5",
                                                "[ETW] NET event #2: pid=42 opcode=26 size=7",
                                                "[ETW] NET event #3: pid=43 opcode=11 size=3"));
}

TEST(OnNetworkEvent, IgnoresOtherOpcodesAndUnusableEventsWithoutCountingThem) {
  struct Case {
    const char* what;
    SyntheticEvent event;
  };
  const std::vector<Case> ignored = {
      {"connect opcode", SyntheticEvent(12, {{"size", 100}, {"PID", 42}})},
      {"opcode above the mask", SyntheticEvent(42, {{"size", 100}, {"PID", 42}})},
      {"opcode 9", SyntheticEvent(9, {{"size", 100}, {"PID", 42}})},
      {"opcode 28", SyntheticEvent(28, {{"size", 100}, {"PID", 42}})},
      {"opcode 255", SyntheticEvent(255, {{"size", 100}, {"PID", 42}})},
      {"pid 0", SyntheticEvent(10, {{"size", 100}, {"PID", 0}})},
      {"no PID property", SyntheticEvent(10, {{"size", 100}})},
      {"no size property", SyntheticEvent(10, {{"PID", 42}})},
  };
  Handler handler;
  for (const Case& c : ignored) {
    handler(c.event);
    EXPECT_EQ(handler.map.find(42), std::nullopt) << c.what;
    EXPECT_EQ(handler.map.find(0), std::nullopt) << c.what;
  }
  EXPECT_THAT(handler.sink.lines(), IsEmpty());
  EXPECT_EQ(handler.counter.next(), 0u);  // none of them advanced the counter
}

TEST(OnNetworkEvent, WritesLinesForTheFirstTwentyEventsThenEveryThousandth) {
  Handler handler;
  const SyntheticEvent event(10, {{"size", 1}, {"PID", 7}});
  for (int i = 0; i < 21; ++i) handler(event);
  auto lines = handler.sink.lines();
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines.front(), "[ETW] NET event #0: pid=7 opcode=10 size=1");
  EXPECT_EQ(lines.back(), "[ETW] NET event #19: pid=7 opcode=10 size=1");

  for (int i = 21; i <= 2001; ++i) handler(event);  // events numbered 21 to 2001
  lines = handler.sink.lines();
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[20], "[ETW] NET event #1000: pid=7 opcode=10 size=1");
  EXPECT_EQ(lines[21], "[ETW] NET event #2000: pid=7 opcode=10 size=1");
  EXPECT_EQ(handler.map.find(7), (TrafficTotals{2002, 0}));
}

TEST(ProcessTrafficMap, KeepsSixtyFourBitTotalsPerPid) {
  ProcessTrafficMap map;
  EXPECT_EQ(map.find(1), std::nullopt);
  map.add(1, TrafficDirection::Sent, 4'000'000'000);
  map.add(1, TrafficDirection::Sent, 4'000'000'000);
  map.add(1, TrafficDirection::Received, 1);
  EXPECT_EQ(map.find(1), (TrafficTotals{8'000'000'000, 1}));
  EXPECT_EQ(map.find(2), std::nullopt);
}

TEST(ProcessTrafficMap, LosesNoAdditionUnderConcurrentWritersAndReaders) {
  ProcessTrafficMap map;
  constexpr int kAdds = 20000;
  std::vector<std::thread> threads;
  for (std::uint32_t pid = 1; pid <= 3; ++pid) {
    threads.emplace_back([&map, pid] {
      for (int i = 0; i < kAdds; ++i) {
        map.add(pid, TrafficDirection::Sent, 1);
        map.add(1, TrafficDirection::Received, 2);
      }
    });
  }
  threads.emplace_back([&map] {
    for (int i = 0; i < kAdds; ++i) (void)map.find(1);
  });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(map.find(1), (TrafficTotals{kAdds, 3 * kAdds * 2}));
  EXPECT_EQ(map.find(3), (TrafficTotals{kAdds, 0}));
}

}  // namespace
}  // namespace hostlens
