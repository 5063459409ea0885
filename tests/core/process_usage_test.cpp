#include "src/process_usage.h"

#include <gtest/gtest.h>

#include "fake_kernel32.h"
#include "src/process_termination.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;
using testing::FakeProcess;

constexpr std::uint32_t kPid = 77;
constexpr std::uint64_t kUnitsPerSecond = 10'000'000;

FakeKernel32 host_with(FakeProcess process) {
  FakeKernel32 host;
  host.processes[kPid] = std::move(process);
  host.messages[0x80070005] = u"Access is denied.\r\n";
  return host;
}

TEST(CpuUsagePercent, IsTheShareOfOneProcessorOverTheRequestedInterval) {
  const SampleDuration one_and_a_half = sample_duration_from_ms(1500);
  EXPECT_DOUBLE_EQ(cpu_usage_percent(0, 1'500'000'000, one_and_a_half), 100.0);
  EXPECT_DOUBLE_EQ(cpu_usage_percent(0, 3'000'000'000, one_and_a_half), 200.0);  // not clamped
  EXPECT_DOUBLE_EQ(cpu_usage_percent(7, 7, one_and_a_half), 0.0);
  EXPECT_EQ(cpu_usage_percent(2'000, 1'000, one_and_a_half), 0.0);  // t2 before t1
  EXPECT_EQ(cpu_usage_percent(0, 5'000'000'000, sample_duration_from_ms(0)), 0.0);
}

TEST(ProcessCpuUsage, SamplesTwiceWithoutHoldingAHandleDuringTheSleep) {
  // Times above 2^32 units check that both halves of each FILETIME count.
  FakeKernel32 host = host_with(FakeProcess{.times = {
                                                {1000 * kUnitsPerSecond, 500 * kUnitsPerSecond},
                                                {1000 * kUnitsPerSecond + kUnitsPerSecond / 4,
                                                 500 * kUnitsPerSecond + kUnitsPerSecond / 4},
                                            }});
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sleeps;
  const auto usage = process_cpu_usage(host, kPid, 500, [&](SampleDuration d) {
    EXPECT_EQ(host.open_handles, 0);
    sleeps.emplace_back(d.seconds, d.nanoseconds);
  });
  ASSERT_TRUE(usage.ok()) << usage.error().debug();
  EXPECT_DOUBLE_EQ(usage.value(), 100.0);
  EXPECT_EQ(sleeps, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 500'000'000}}));
  EXPECT_EQ(host.opened_rights, (std::vector<win::DWORD>{win::PROCESS_QUERY_INFORMATION,
                                                         win::PROCESS_QUERY_INFORMATION}));
  EXPECT_EQ(host.open_handles, 0);
}

TEST(ProcessCpuUsage, FailsBeforeTheSleepWhenTheFirstReadingFails) {
  struct Case {
    FakeProcess process;
    int expected_sleeps;
    const char* debug;
  };
  const Case cases[] = {
      {FakeProcess{.openable = false}, 0,
       "PermissionDenied(\"Cannot open process 77 for CPU time query\")"},
      {FakeProcess{.times = {}}, 0,
       "WindowsApi(\"GetProcessTimes(77) failed: Access is denied. (0x80070005)\")"},
      {FakeProcess{.times = {{1, 1}}}, 1,
       "WindowsApi(\"GetProcessTimes(77) failed: Access is denied. (0x80070005)\")"},
  };
  for (const Case& c : cases) {
    FakeKernel32 host = host_with(c.process);
    int sleeps = 0;
    const auto usage = process_cpu_usage(host, kPid, 500, [&](SampleDuration) { ++sleeps; });
    ASSERT_FALSE(usage.ok());
    EXPECT_EQ(usage.error().debug(), c.debug);
    EXPECT_EQ(sleeps, c.expected_sleeps) << c.debug;
    EXPECT_EQ(host.open_handles, 0);
  }
}

TEST(ProcessIo, ReportsTransfersAndOperationsButNoCharacterCounts) {
  FakeKernel32 host = host_with(FakeProcess{.io = win::IO_COUNTERS{
                                                .ReadOperationCount = 3,
                                                .WriteOperationCount = 4,
                                                .OtherOperationCount = 99,
                                                .ReadTransferCount = 0x1'0000'0001,
                                                .WriteTransferCount = 2048,
                                                .OtherTransferCount = 99,
                                            }});
  const auto io = process_io(host, kPid);
  ASSERT_TRUE(io.ok());
  EXPECT_EQ(io.value().pid, kPid);
  EXPECT_EQ(io.value().read_bytes, 0x1'0000'0001u);
  EXPECT_EQ(io.value().write_bytes, 2048u);
  EXPECT_EQ(io.value().read_chars, 0u);
  EXPECT_EQ(io.value().write_chars, 0u);
  EXPECT_EQ(io.value().read_ops, 3u);
  EXPECT_EQ(io.value().write_ops, 4u);
  EXPECT_EQ(host.opened_rights, std::vector<win::DWORD>{win::PROCESS_QUERY_INFORMATION});
  EXPECT_EQ(host.open_handles, 0);
}

TEST(ProcessIo, NamesTheFailedStep) {
  FakeKernel32 closed = host_with(FakeProcess{.openable = false});
  EXPECT_EQ(process_io(closed, kPid).error().debug(),
            "PermissionDenied(\"Cannot open process 77 for IO query\")");

  FakeKernel32 unreadable = host_with(FakeProcess{.io = std::nullopt});
  EXPECT_EQ(process_io(unreadable, kPid).error().debug(),
            "WindowsApi(\"GetProcessIoCounters(77) failed: Access is denied. (0x80070005)\")");
  EXPECT_EQ(unreadable.open_handles, 0);
}

TEST(TerminateProcess, OpensForTerminationAndExitsWithCodeOne) {
  FakeKernel32 host = host_with(FakeProcess{});
  ASSERT_TRUE(terminate_process(host, kPid).ok());
  EXPECT_EQ(host.opened_rights, std::vector<win::DWORD>{win::PROCESS_TERMINATE});
  EXPECT_EQ(host.terminated, (std::vector<std::pair<win::DWORD, win::UINT>>{{kPid, 1}}));
  EXPECT_EQ(host.open_handles, 0);
}

TEST(TerminateProcess, NamesTheFailedStep) {
  FakeKernel32 closed = host_with(FakeProcess{.openable = false});
  EXPECT_EQ(terminate_process(closed, kPid).error().display(),
            "Permission denied: Cannot open process 77 for termination");

  FakeKernel32 refusing = host_with(FakeProcess{.terminable = false});
  EXPECT_EQ(terminate_process(refusing, kPid).error().display(),
            "Windows API error: TerminateProcess(77) failed: Access is denied. (0x80070005)");
  EXPECT_EQ(refusing.open_handles, 0);
}

}  // namespace
}  // namespace hostlens
