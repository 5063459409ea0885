#include "src/network_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "support/test_host.h"
#include "trace_doubles.h"

namespace hostlens {
namespace {

using testing::CapturingSink;
using ::testing::ElementsAre;
using testing::StubEventSource;
using testing::SyntheticEvent;

constexpr const char* kThreadLine = "[ETW] Starting kernel network trace thread...";
constexpr const char* kBuildingLine =
    "[ETW] Building kernel trace session with the TCP/IP provider...";
constexpr const char* kStartingLine = "[ETW] Starting trace session...";
constexpr const char* kStartedLine = "[ETW] Kernel trace started successfully";
constexpr const char* kProcessingLine = "[ETW] Processing events...";
constexpr const char* kAdministratorLine =
    "[ETW] The kernel network trace requires Administrator privileges";

// The opcodes the handler saw, in order.
struct RecordingHandler {
  std::shared_ptr<std::vector<int>> opcodes = std::make_shared<std::vector<int>>();
  NetworkEventHandler handler() const {
    return [opcodes = opcodes](const NetworkEvent& event) { opcodes->push_back(event.opcode()); };
  }
};

TEST(RunNetworkTrace, DeliversEventsInOrderThenStops) {
  StubEventSource source;
  source.events = {SyntheticEvent(10, {}), SyntheticEvent(11, {}), SyntheticEvent(27, {})};
  CapturingSink sink;
  RecordingHandler recorded;
  run_network_trace(source, recorded.handler(), sink);

  EXPECT_THAT(sink.lines(),
              ElementsAre(kBuildingLine, kStartingLine, kStartedLine, kProcessingLine));
  EXPECT_THAT(*recorded.opcodes, ElementsAre(10, 11, 27));
  EXPECT_THAT(source.calls, ElementsAre("build", "start", "process", "stop"));
}

TEST(RunNetworkTrace, ReportsAFailedStartAndEndsThere) {
  StubEventSource source;
  source.start_error = TraceError{TraceError::Kind::StartFailed, 5,
                                  "StartTraceW failed: Access is denied. (0x80070005)"};
  CapturingSink sink;
  run_network_trace(source, RecordingHandler().handler(), sink);

  EXPECT_THAT(sink.lines(),
              ElementsAre(kBuildingLine, kStartingLine,
                          "[ETW] Kernel trace failed to start: StartTraceW failed: Access is "
                          "denied. (0x80070005)",
                          kAdministratorLine));
  EXPECT_THAT(source.calls, ElementsAre("build", "start"));
}

TEST(RunNetworkTrace, ReportsAProcessingErrorAndStillStops) {
  StubEventSource source;
  source.process_error =
      TraceError{TraceError::Kind::ProcessingFailed, 6, "ProcessTrace failed: 0x80070006"};
  CapturingSink sink;
  run_network_trace(source, RecordingHandler().handler(), sink);

  EXPECT_EQ(sink.lines().back(), "[ETW] Trace processing error: ProcessTrace failed: 0x80070006");
  EXPECT_THAT(source.calls, ElementsAre("build", "start", "process", "stop"));
}

// What the service thread reports back. Shared with the thread, which may
// still be unwinding when a test ends.
struct ServiceProbe {
  std::atomic<int> sources_made = 0;
  std::promise<std::string> thread_name;
  std::promise<void> finished;
};

TEST(NetworkTraceService, StartsOneNamedThreadOnceForConcurrentAndLaterCalls) {
  CapturingSink sink;
  auto probe = std::make_shared<ServiceProbe>();
  RecordingHandler recorded;
  NetworkTraceService service(
      [probe] {
        ++probe->sources_made;
        auto source = std::make_unique<StubEventSource>();
        source->events = {SyntheticEvent(10, {})};
        source->on_process = [probe] {
          probe->thread_name.set_value(test_host::current_thread_name());
        };
        source->on_destroyed = [probe] { probe->finished.set_value(); };
        return source;
      },
      recorded.handler(), sink);

  std::vector<std::thread> callers;
  for (int i = 0; i < 4; ++i) callers.emplace_back([&] { service.start(); });
  for (std::thread& caller : callers) caller.join();
  // A call after the first attempt has finished starts nothing either.
  ASSERT_EQ(probe->finished.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  service.start();

  EXPECT_EQ(probe->thread_name.get_future().get(), "etw-net-trace");
  EXPECT_EQ(probe->sources_made, 1);
  EXPECT_THAT(*recorded.opcodes, ElementsAre(10));
  EXPECT_THAT(sink.lines(), ElementsAre(kThreadLine, kBuildingLine, kStartingLine, kStartedLine,
                                        kProcessingLine));
}

TEST(NetworkTraceService, AFailedStartIsNeverRetried) {
  CapturingSink sink;
  auto probe = std::make_shared<ServiceProbe>();
  NetworkTraceService service(
      [probe] {
        ++probe->sources_made;
        auto source = std::make_unique<StubEventSource>();
        source->start_error = TraceError{TraceError::Kind::StartFailed, 5, "denied"};
        source->on_destroyed = [probe] { probe->finished.set_value(); };
        return source;
      },
      RecordingHandler().handler(), sink);

  service.start();
  ASSERT_EQ(probe->finished.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  service.start();
  service.start();

  EXPECT_EQ(probe->sources_made, 1);
  EXPECT_THAT(sink.lines(),
              ElementsAre(kThreadLine, kBuildingLine, kStartingLine,
                          "[ETW] Kernel trace failed to start: denied", kAdministratorLine));
}

TEST(NetworkTraceService, AThreadThatCannotBeCreatedIsTriedAgainByTheNextCall) {
  CapturingSink sink;
  auto probe = std::make_shared<ServiceProbe>();
  RecordingHandler recorded;
  int attempts = 0;
  NetworkTraceService service(
      [probe] {
        ++probe->sources_made;
        auto source = std::make_unique<StubEventSource>();
        source->events = {SyntheticEvent(11, {})};
        source->on_destroyed = [probe] { probe->finished.set_value(); };
        return source;
      },
      recorded.handler(), sink,
      [&](std::function<void()> body) -> std::optional<std::string> {
        // The first two attempts find the thread limit reached.
        if (++attempts <= 2) return "Resource temporarily unavailable";
        return start_detached_thread(std::move(body));
      });

  service.start();
  service.start();
  EXPECT_EQ(probe->sources_made, 0);
  service.start();
  ASSERT_EQ(probe->finished.get_future().wait_for(std::chrono::seconds(10)),
            std::future_status::ready);
  service.start();

  const std::string failed =
      "[ETW] Failed to create the trace thread (Resource temporarily unavailable); the next call "
      "tries again";
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(probe->sources_made, 1);
  EXPECT_THAT(*recorded.opcodes, ElementsAre(11));
  EXPECT_THAT(sink.lines(),
              ElementsAre(kThreadLine, failed, kThreadLine, failed, kThreadLine, kBuildingLine,
                          kStartingLine, kStartedLine, kProcessingLine));
}

}  // namespace
}  // namespace hostlens
