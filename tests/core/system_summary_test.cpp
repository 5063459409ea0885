#include "src/system_summary.h"

#include <gtest/gtest.h>

#include "fake_cpuid.h"
#include "fake_iphlpapi.h"
#include "fake_kernel32.h"
#include "fake_pdh.h"

namespace hostlens {
namespace {

using testing::FakeCounter;
using testing::FakeCpuid;
using testing::FakeIpHelper;
using testing::FakeKernel32;
using testing::FakePdh;
using testing::table_bytes;
using Log = std::vector<std::string>;

// The fakes, each noting in one shared log the call that starts a step of
// the gathering.
class LoggingKernel32 : public FakeKernel32 {
 public:
  explicit LoggingKernel32(Log& log) : log_(log) {}
  win::BOOL GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) override {
    log_.push_back("memory");
    return FakeKernel32::GlobalMemoryStatusEx(buffer);
  }
  win::BOOL GetLogicalProcessorInformation(win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer,
                                           win::DWORD* length) override {
    if (buffer == nullptr) log_.push_back("topology");
    return FakeKernel32::GetLogicalProcessorInformation(buffer, length);
  }
  win::DWORD GetLogicalDriveStringsW(win::DWORD length, win::WCHAR* buffer) override {
    log_.push_back("drives");
    return FakeKernel32::GetLogicalDriveStringsW(length, buffer);
  }
  win::BOOL EnumProcesses(win::DWORD* out, win::DWORD size, win::DWORD* returned) override {
    log_.push_back("processes");
    return FakeKernel32::EnumProcesses(out, size, returned);
  }

 private:
  Log& log_;
};

class LoggingCpuid : public FakeCpuid {
 public:
  explicit LoggingCpuid(Log& log) : log_(log) {}
  platform::CpuidRegisters cpuidex(std::uint32_t leaf, std::uint32_t subleaf) override {
    if (leaf == 0) log_.push_back("vendor");
    return FakeCpuid::cpuidex(leaf, subleaf);
  }

 private:
  Log& log_;
};

class LoggingPdh : public FakePdh {
 public:
  explicit LoggingPdh(Log& log) : log_(log) {}
  win::PDH_STATUS PdhCollectQueryData(win::PDH_HQUERY query) override {
    log_.push_back("collect");
    return FakePdh::PdhCollectQueryData(query);
  }

 private:
  Log& log_;
};

win::MIB_TCPROW_OWNER_PID tcp_row(win::DWORD state, win::DWORD pid) {
  return {state, 0x0100007F, 0x5000, 0x0100007F, state == win::MIB_TCP_STATE_LISTEN ? 0u : 0x901Fu,
          pid};
}

// Notes each reading of the socket tables (it begins with the IPv4 TCP size
// query); the third reading finds one more connection than the others.
class LoggingIpHelper : public FakeIpHelper {
 public:
  explicit LoggingIpHelper(Log& log) : log_(log) {
    tables[{true, win::kAfInet}].bytes = table_bytes(
        std::vector{tcp_row(win::MIB_TCP_STATE_ESTAB, 4), tcp_row(win::MIB_TCP_STATE_LISTEN, 8)});
    tables[{false, win::kAfInet}].bytes =
        table_bytes(std::vector{win::MIB_UDPROW_OWNER_PID{0, 0x3500, 8}});
  }
  win::DWORD GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order, win::ULONG family,
                                 win::TCP_TABLE_CLASS table_class, win::ULONG reserved) override {
    if (table == nullptr && family == win::kAfInet) {
      log_.push_back("sockets");
      if (++readings_ == 3) {
        tables[{true, win::kAfInet}].bytes = table_bytes(
            std::vector{tcp_row(win::MIB_TCP_STATE_ESTAB, 4), tcp_row(win::MIB_TCP_STATE_LISTEN, 8),
                        tcp_row(win::MIB_TCP_STATE_TIME_WAIT, 0)});
      }
    }
    return FakeIpHelper::GetExtendedTcpTable(table, size, order, family, table_class, reserved);
  }

 private:
  Log& log_;
  int readings_ = 0;
};

class GatherSystemSummary : public ::testing::Test {
 protected:
  GatherSystemSummary() : kernel32(log), cpuid(log), pdh(log), ip_helper(log) {
    win::MEMORYSTATUSEX memory{};
    memory.ullTotalPhys = 100;
    memory.ullAvailPhys = 40;
    kernel32.memory_status = memory;
    kernel32.drive_strings = std::u16string(u"C:\\\0", 4);
    kernel32.volumes[u"C:\\"] = {.space = FakeKernel32::FakeSpace{.total = 10},
                                 .file_system = u"NTFS"};
    kernel32.ids = {4, 8};
    kernel32.processes[4] = {.image = u"C:\\a.exe"};
    kernel32.processes[8] = {.image = u"C:\\b.exe"};
    cpuid.set_vendor("GenuineIntel");
    pdh.counters[u"\\Processor(*)\\% Processor Time"] =
        FakeCounter{.items = {{.name = u"0", .value = 25}, {.name = u"_Total", .value = 25}}};
  }

  Result<SystemSummary> gather() {
    return gather_system_summary(
        SummarySources{kernel32, cpuid, pdh, ip_helper, platform::PathStyle::Windows}, 0);
  }

  Log log;
  LoggingKernel32 kernel32;
  LoggingCpuid cpuid;
  LoggingPdh pdh;
  LoggingIpHelper ip_helper;
};

TEST_F(GatherSystemSummary, ReadsEachPartInItsOrder) {
  const auto summary = gather();
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(log, (Log{"memory", "topology", "vendor", "drives", "sockets", "sockets", "processes",
                      "collect", "collect", "sockets"}));
  EXPECT_EQ(summary.value().memory.used, 60u);
  EXPECT_EQ(summary.value().cpu.vendor, "Intel");
  ASSERT_EQ(summary.value().disks.size(), 1u);
  EXPECT_EQ(summary.value().disks[0].fs_type, "NTFS");
  ASSERT_EQ(summary.value().processes.size(), 2u);
  EXPECT_EQ(summary.value().processes[1].name, "b.exe");
  EXPECT_EQ(summary.value().cpu_usage, std::vector<double>{25.0});
  ASSERT_EQ(summary.value().connections.size(), 3u);
  EXPECT_EQ(summary.value().connections.back().protocol, "udp");
}

TEST_F(GatherSystemSummary, TakesTheSocketTotalFromTheLastReadingAndTheCountsFromTheFirst) {
  const auto summary = gather();
  ASSERT_TRUE(summary.ok());
  const SocketStateSummary& sockets = summary.value().socket_summary;
  EXPECT_EQ(sockets.total, 4u);
  EXPECT_EQ(sockets.established, 1u);
  EXPECT_EQ(sockets.listen, 1u);
  EXPECT_EQ(sockets.time_wait, 0u);
  EXPECT_EQ(summary.value().connections.size(), 3u);  // a reading of its own
}

TEST_F(GatherSystemSummary, LooksForSocketOwnersInOnePass) {
  ASSERT_TRUE(gather().ok());
  EXPECT_EQ(ip_helper.owner_passes, 1);
  EXPECT_EQ(ip_helper.open_brackets, 0);
}

TEST_F(GatherSystemSummary, StopsAtTheFirstFailureBeforeTheSamplingPause) {
  kernel32.drive_strings_fail = true;
  const auto summary = gather();
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().debug(), "WindowsApi(\"GetLogicalDriveStringsW failed\")");
  EXPECT_EQ(log, (Log{"memory", "topology", "vendor", "drives"}));
  EXPECT_TRUE(pdh.calls.empty());
}

TEST_F(GatherSystemSummary, KeepsWhatTheQueriesThemselvesTolerate) {
  kernel32.volumes.clear();  // the one drive is no root: no volume
  kernel32.topology_fill_fails = true;
  pdh.counters.clear();  // no processor counter: no load values
  const auto summary = gather();
  ASSERT_TRUE(summary.ok());
  EXPECT_TRUE(summary.value().disks.empty());
  EXPECT_EQ(summary.value().cpu.logical_cores, 0u);
  EXPECT_TRUE(summary.value().cpu_usage.empty());
  EXPECT_EQ(summary.value().processes.size(), 2u);
}

ConnectionView shown(std::string local, std::string remote, std::string_view state,
                     std::uint32_t pid) {
  return ConnectionView{"tcp", std::move(local), std::move(remote), state, pid, 0};
}

TEST(SystemSummaryLookups, CompareTheKeptTextsExactlyAndTakeTheFirstMatch) {
  SystemSummary summary;
  summary.connections = {shown("127.0.0.1:80", "127.0.0.1:0", "LISTEN", 0),
                         shown("127.0.0.1:81", "10.0.0.9:443", "ESTABLISHED", 7),
                         shown("127.0.0.1:82", "127.0.0.1:0", "LISTEN", 7)};
  summary.processes.resize(3);
  summary.processes[0].pid = 5;
  summary.processes[1].pid = 6;
  summary.processes[2].pid = 5;
  summary.processes[2].name = "second";

  EXPECT_EQ(summary.process_count(), 3u);
  EXPECT_EQ(summary.process_by_pid(5), &summary.processes[0]);
  EXPECT_EQ(summary.process_by_pid(9), nullptr);
  EXPECT_EQ(summary.connection_by_pid(7), &summary.connections[1]);
  EXPECT_EQ(summary.connection_by_pid(8), nullptr);
  EXPECT_EQ(summary.connection_by_inode(0), &summary.connections[0]);
  EXPECT_EQ(summary.connection_by_local_addr("127.0.0.1:82"), &summary.connections[2]);
  EXPECT_EQ(summary.connection_by_local_addr("127.0.0.1"), nullptr);
  // A missing remote address is kept as its text, which matches.
  EXPECT_EQ(summary.connection_by_remote_addr("127.0.0.1:0"), &summary.connections[0]);
  EXPECT_EQ(summary.connections_in_state("LISTEN"),
            (std::vector{summary.connections[0], summary.connections[2]}));
  EXPECT_TRUE(summary.connections_in_state("listen").empty());
  EXPECT_TRUE(summary.connections_in_state("LISTEN\xED\xA0\x80").empty());
}

}  // namespace
}  // namespace hostlens
