#include "src/etw_event_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fake_event_tracing.h"

namespace hostlens {
namespace {

using ::testing::ElementsAre;
using testing::FakeEventRecord;
using testing::FakeEventTracing;
using testing::FakeKernel32;
using testing::FakeProperty;
using ::testing::IsEmpty;

// What the handler read of one event.
struct Seen {
  int opcode;
  std::optional<std::uint32_t> pid;
  std::optional<std::uint32_t> size;

  friend bool operator==(const Seen&, const Seen&) = default;
};

class EtwEventSourceTest : public ::testing::Test {
 protected:
  EtwEventSourceTest() {
    kernel32.messages[0x80070005] = u"Access is denied.\r\n";
    kernel32.messages[0x800700B7] = u"Cannot create a file when that file already exists.\r\n";
  }

  void build() {
    source.build([this](const NetworkEvent& event) {
      seen.push_back(Seen{event.opcode(), event.property_u32("PID"), event.property_u32("size")});
    });
  }

  const win::EVENT_TRACE_PROPERTIES& started() const {
    return *reinterpret_cast<const win::EVENT_TRACE_PROPERTIES*>(api.started_properties.data());
  }
  std::u16string name_in_properties() const {
    return reinterpret_cast<const win::WCHAR*>(api.started_properties.data() +
                                               started().LoggerNameOffset);
  }

  FakeKernel32 kernel32;
  FakeEventTracing api{kernel32};
  EtwEventSource source{kernel32, api};
  std::vector<Seen> seen;
};

TEST_F(EtwEventSourceTest, StartsARandomlyNamedSystemLoggerOnWindows8AndLater) {
  build();
  ASSERT_EQ(source.start(), std::nullopt);

  const std::string name(api.started_name.begin(), api.started_name.end());
  // std::regex: GoogleTest's own matcher knows no brackets or counts on Windows.
  EXPECT_TRUE(std::regex_match(name, std::regex("hostlens-net-[A-Za-z0-9]{10}"))) << name;
  const win::EVENT_TRACE_PROPERTIES& block = started();
  EXPECT_EQ(api.started_properties.size(), 928u);
  EXPECT_EQ(block.Wnode.BufferSize, 928u);
  EXPECT_EQ(block.Wnode.ClientContext, 1u);
  EXPECT_EQ(block.Wnode.Flags, 0x20000u);
  EXPECT_EQ(block.Wnode.Guid, api.created_guid);
  EXPECT_EQ(block.BufferSize, 32u);
  EXPECT_EQ(block.MinimumBuffers, 0u);
  EXPECT_EQ(block.MaximumBuffers, 0u);
  EXPECT_EQ(block.MaximumFileSize, 0u);
  EXPECT_EQ(block.LogFileMode, 0x12000100u);
  EXPECT_EQ(block.FlushTimer, 1u);
  EXPECT_EQ(block.EnableFlags, 0x10000u);
  EXPECT_EQ(block.LogFileNameOffset, 0u);
  EXPECT_EQ(block.LoggerNameOffset, 120u);
  EXPECT_EQ(name_in_properties(), api.started_name);
  EXPECT_EQ(api.version_types,
            win::VER_MAJORVERSION | win::VER_MINORVERSION | win::VER_SERVICEPACKMAJOR);
  EXPECT_THAT(api.conditions,
              ElementsAre(std::pair{win::VER_MAJORVERSION, win::VER_GREATER_EQUAL},
                          std::pair{win::VER_MINORVERSION, win::VER_GREATER_EQUAL},
                          std::pair{win::VER_SERVICEPACKMAJOR, win::VER_GREATER_EQUAL}));

  EXPECT_EQ(api.opened_name, api.started_name);
  EXPECT_EQ(api.opened.ProcessTraceMode, 0x10000100u);
  EXPECT_EQ(api.opened.LogFileName, nullptr);

  EtwEventSource other(kernel32, api);
  other.build([](const NetworkEvent&) {});
  EXPECT_NE(other.session_name(), source.session_name());
}

TEST_F(EtwEventSourceTest, StartsTheKernelLoggerBeforeWindows8) {
  api.windows8_or_later = false;
  build();
  ASSERT_EQ(source.start(), std::nullopt);

  EXPECT_EQ(api.started_name, u"NT Kernel Logger");
  EXPECT_EQ(name_in_properties(), u"NT Kernel Logger");
  EXPECT_EQ(started().Wnode.Guid, win::SystemTraceControlGuid);
  EXPECT_EQ(started().LogFileMode, 0x10000100u);
}

TEST_F(EtwEventSourceTest, ForwardsOnlyTcpIpEventsAndReadsTheirProperties) {
  api.layouts[10] = {{u"PID"}, {u"size"}, {u"daddr"}};
  api.layouts[11] = {{u"PID"}, {u"size"}};
  api.events = {
      FakeEventRecord{win::TcpIpGuid, 10, {42, 100, 0x0100007f}},
      FakeEventRecord{win::UdpIpGuid, 10, {42, 999}},  // another provider: never delivered
      FakeEventRecord{win::TcpIpGuid, 11, {43, 5}},
      FakeEventRecord{win::TcpIpGuid, 10, {44, 7}},
  };
  build();
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_EQ(source.process(), std::nullopt);

  EXPECT_THAT(seen, ElementsAre(Seen{10, 42, 100}, Seen{11, 43, 5}, Seen{10, 44, 7}));
  // One size query and one fill per event kind, however many events it has.
  EXPECT_EQ(api.event_information_calls, 4);
  EXPECT_EQ(api.processed, FakeEventTracing::kProcessingHandle);
}

TEST_F(EtwEventSourceTest, PropertiesOfAnotherTypeSizeOrPlaceAreUnreadable) {
  struct Case {
    const char* what;
    std::vector<FakeProperty> layout;
    std::vector<std::uint32_t> data;
  };
  const std::vector<Case> cases = {
      {"no such property", {{u"PID"}, {u"bytes"}}, {42, 100}},
      {"16-bit", {{u"PID"}, {u"size", win::TDH_INTYPE_UINT16, 2}}, {42, 100}},
      {"64-bit", {{u"PID"}, {u"size", win::TDH_INTYPE_UINT64, 8}}, {42, 100, 0}},
      {"signed", {{u"PID"}, {u"size", win::TDH_INTYPE_INT32, 4}}, {42, 100}},
      {"past the data", {{u"PID"}, {u"size"}}, {42}},
      {"after a variable-size property",
       {{u"PID"}, {u"name", win::TDH_INTYPE_UNICODESTRING, 4}, {u"size"}},
       {42, 0, 100}},
      {"after a structure",
       {{u"PID"}, {u"s", win::TDH_INTYPE_UINT32, 4, 0x1}, {u"size"}},
       {42, 0, 100}},
  };
  for (const Case& c : cases) {
    FakeKernel32 kernel32_for_case;
    FakeEventTracing api_for_case(kernel32_for_case);
    api_for_case.layouts[10] = c.layout;
    api_for_case.events = {FakeEventRecord{win::TcpIpGuid, 10, c.data}};
    EtwEventSource case_source(kernel32_for_case, api_for_case);
    std::vector<Seen> case_seen;
    case_source.build([&](const NetworkEvent& event) {
      case_seen.push_back(
          Seen{event.opcode(), event.property_u32("PID"), event.property_u32("size")});
    });
    ASSERT_EQ(case_source.start(), std::nullopt);
    ASSERT_EQ(case_source.process(), std::nullopt);
    EXPECT_THAT(case_seen, ElementsAre(Seen{10, 42, std::nullopt})) << c.what;
  }
}

TEST_F(EtwEventSourceTest, AnEventWithoutALayoutHasNoProperties) {
  api.events = {FakeEventRecord{win::TcpIpGuid, 10, {42, 100}},
                FakeEventRecord{win::TcpIpGuid, 10, {42, 100}}};
  build();
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_EQ(source.process(), std::nullopt);
  EXPECT_THAT(seen, ElementsAre(Seen{10, std::nullopt, std::nullopt},
                                Seen{10, std::nullopt, std::nullopt}));
}

TEST_F(EtwEventSourceTest, StopClosesTheConsumerThenStopsTheSessionOnce) {
  build();
  ASSERT_EQ(source.start(), std::nullopt);
  ASSERT_EQ(source.process(), std::nullopt);
  source.stop();
  source.stop();

  EXPECT_THAT(api.calls, ElementsAre("StartTraceW", "OpenTraceW", "ProcessTrace", "CloseTrace",
                                     "ControlTraceW(stop)"));
  EXPECT_EQ(api.closed, FakeEventTracing::kProcessingHandle);
  EXPECT_EQ(api.stopped, FakeEventTracing::kControlHandle);
  EXPECT_EQ(api.stop_properties, api.start_properties);  // the block kept from the start
}

TEST_F(EtwEventSourceTest, APendingCloseStillStopsTheSessionAndAFailedOneDoesNot) {
  api.close_status = win::ERROR_CTX_CLOSE_PENDING;
  build();
  ASSERT_EQ(source.start(), std::nullopt);
  source.stop();
  EXPECT_THAT(api.calls,
              ElementsAre("StartTraceW", "OpenTraceW", "CloseTrace", "ControlTraceW(stop)"));

  FakeEventTracing failing_api(kernel32);
  failing_api.close_status = win::ERROR_INVALID_HANDLE;
  {
    EtwEventSource discarded(kernel32, failing_api);
    discarded.build([](const NetworkEvent&) {});
    ASSERT_EQ(discarded.start(), std::nullopt);
  }  // discarding a started source stops it
  EXPECT_THAT(failing_api.calls, ElementsAre("StartTraceW", "OpenTraceW", "CloseTrace"));
}

TEST_F(EtwEventSourceTest, LossesAreAskedOfTheRunningSessionAndItsStopLeavesTheLast) {
  TraceLosses losses;
  EtwEventSource watched(kernel32, api, &losses);
  watched.build([](const NetworkEvent&) {});
  api.events_lost = 3;
  EXPECT_EQ(losses.events_lost(), 0u);  // nothing runs yet
  ASSERT_EQ(watched.start(), std::nullopt);

  EXPECT_EQ(losses.events_lost(), 3u);
  EXPECT_EQ(api.queried, FakeEventTracing::kControlHandle);
  // Room for the longest session and log file names a query writes back.
  EXPECT_GE(api.query_block_size, 120u + 2 * 2050u);
  api.control_status = win::ERROR_WMI_INSTANCE_NOT_FOUND;  // stopped from outside
  api.events_lost = 5;
  EXPECT_EQ(losses.events_lost(), 3u);

  api.control_status = win::ERROR_SUCCESS;
  api.events_lost = 8;
  watched.stop();
  api.events_lost = 13;
  EXPECT_EQ(losses.events_lost(), 8u);  // the stop's count, and no query after it
  EXPECT_THAT(api.calls, ElementsAre("StartTraceW", "OpenTraceW", "ControlTraceW(query)",
                                     "ControlTraceW(query)", "CloseTrace", "ControlTraceW(stop)"));
}

TEST_F(EtwEventSourceTest, ASourceThatCannotStopItsSessionLeavesTheLastLossesRead) {
  TraceLosses losses;
  for (const win::ULONG close_status : {win::ERROR_SUCCESS, win::ERROR_INVALID_HANDLE}) {
    FakeEventTracing failing_api(kernel32);
    failing_api.close_status = close_status;
    failing_api.events_lost = 4;
    {
      EtwEventSource discarded(kernel32, failing_api, &losses);
      discarded.build([](const NetworkEvent&) {});
      ASSERT_EQ(discarded.start(), std::nullopt);
      EXPECT_EQ(losses.events_lost(), 4u);
      failing_api.control_status = win::ERROR_INVALID_HANDLE;  // the stop fails, or never runs
    }
    failing_api.control_status = win::ERROR_SUCCESS;
    failing_api.events_lost = 6;
    EXPECT_EQ(losses.events_lost(), 4u) << close_status;
  }
}

TEST_F(EtwEventSourceTest, AFailedStartNamesItsCauseAndLeavesNothingRunning) {
  api.start_status = win::ERROR_ACCESS_DENIED;
  build();
  const auto failure = source.start();
  ASSERT_NE(failure, std::nullopt);
  EXPECT_EQ(failure->kind, TraceError::Kind::StartFailed);
  EXPECT_EQ(failure->code, 5u);
  EXPECT_EQ(failure->text, "StartTraceW failed: Access is denied. (0x80070005)");
  source.stop();
  EXPECT_THAT(api.calls, ElementsAre("StartTraceW"));
}

TEST_F(EtwEventSourceTest, AnExistingSessionIsAKindOfItsOwnAndIsLeftAlone) {
  api.windows8_or_later = false;
  api.start_status = win::ERROR_ALREADY_EXISTS;
  build();
  const auto failure = source.start();
  ASSERT_NE(failure, std::nullopt);
  EXPECT_EQ(failure->kind, TraceError::Kind::SessionExists);
  EXPECT_EQ(failure->text,
            "StartTraceW failed: a session named NT Kernel Logger is already running: Cannot "
            "create a file when that file already exists. (0x800700B7)");
  source.stop();
  EXPECT_THAT(api.calls, ElementsAre("StartTraceW"));
}

TEST_F(EtwEventSourceTest, AFailedOpenStopsTheSessionItStarted) {
  api.open_error = win::ERROR_ACCESS_DENIED;
  build();
  const auto failure = source.start();
  ASSERT_NE(failure, std::nullopt);
  EXPECT_EQ(failure->kind, TraceError::Kind::OpenFailed);
  EXPECT_EQ(failure->text, "OpenTraceW failed: Access is denied. (0x80070005)");
  source.stop();
  EXPECT_THAT(api.calls, ElementsAre("StartTraceW", "OpenTraceW", "ControlTraceW(stop)"));
}

TEST_F(EtwEventSourceTest, AProcessingErrorNamesItsCause) {
  api.process_status = win::ERROR_ACCESS_DENIED;
  build();
  ASSERT_EQ(source.start(), std::nullopt);
  const auto failure = source.process();
  ASSERT_NE(failure, std::nullopt);
  EXPECT_EQ(failure->kind, TraceError::Kind::ProcessingFailed);
  EXPECT_EQ(failure->text, "ProcessTrace failed: Access is denied. (0x80070005)");
}

TEST_F(EtwEventSourceTest, AThrowingHandlerDoesNotEndTheTrace) {
  api.layouts[10] = {{u"PID"}, {u"size"}};
  api.events = {FakeEventRecord{win::TcpIpGuid, 10, {1, 1}},
                FakeEventRecord{win::TcpIpGuid, 10, {2, 2}}};
  int calls = 0;
  source.build([&](const NetworkEvent&) {
    ++calls;
    throw std::runtime_error("handler fault");
  });
  ASSERT_EQ(source.start(), std::nullopt);
  EXPECT_EQ(source.process(), std::nullopt);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace hostlens
