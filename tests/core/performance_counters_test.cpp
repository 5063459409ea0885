#include "src/performance_counters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "fake_pdh.h"
#include "src/sample_duration.h"

namespace hostlens {
namespace {

using testing::FakeCounter;
using testing::FakeCounterItem;
using testing::FakePdh;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::u16string kProcessorTime = u"\\Processor(*)\\% Processor Time";
const std::u16string kReadCount = u"\\PhysicalDisk(*)\\Disk Read Count";
const std::u16string kWriteCount = u"\\PhysicalDisk(*)\\Disk Write Count";
const std::u16string kReadBytes = u"\\PhysicalDisk(*)\\Disk Read Bytes";
const std::u16string kWriteBytes = u"\\PhysicalDisk(*)\\Disk Write Bytes";

FormattedArray read_array(FakePdh& pdh, const std::u16string& path) {
  return read_formatted_array(pdh, &pdh.counters.at(path));
}

TEST(SampleDuration, SplitsMillisecondsIntoSecondsAndNanoseconds) {
  EXPECT_EQ(sample_duration_from_ms(1500), (SampleDuration{1, 500'000'000}));
  EXPECT_EQ(sample_duration_from_ms(500), (SampleDuration{0, 500'000'000}));
  EXPECT_EQ(sample_duration_from_ms(0), (SampleDuration{0, 0}));
  EXPECT_EQ(sample_duration_from_ms(UINT64_MAX), (SampleDuration{UINT64_MAX / 1000, 615'000'000}));
}

// A check that counts how often it is asked and says stop on the nth time
// (never, for 0).
struct CountingCheck final : PauseCheck {
  explicit CountingCheck(int stop_on) : stop_at(stop_on) {}
  bool interrupted() override { return ++asked == stop_at; }
  int stop_at;
  int asked = 0;
};

TEST(SamplePause, EndsAsSoonAsTheThreadsCheckSaysSo) {
  CountingCheck check(3);
  const ScopedPauseCheck scope(check);
  // 2^64 - 1 ms: only the check can end it.
  EXPECT_FALSE(pause_for(sample_duration_from_ms(UINT64_MAX)));
  EXPECT_EQ(check.asked, 3);
}

TEST(SamplePause, AskedButNotInterruptedItLastsTheWholeDuration) {
  CountingCheck check(0);
  const auto start = std::chrono::steady_clock::now();
  {
    const ScopedPauseCheck scope(check);
    EXPECT_TRUE(pause_for(sample_duration_from_ms(350)));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_GE(check.asked, 1);  // asked while it waited
  // Without a check in scope, nothing asks it.
  const int asked = check.asked;
  EXPECT_TRUE(pause_for(sample_duration_from_ms(150)));
  EXPECT_EQ(check.asked, asked);
}

TEST(ReadFormattedArray, FetchesWholeItemsAtLeastAsLargeAsAskedAndReadsTheNamesAfterThem) {
  FakePdh pdh;
  pdh.counters[kProcessorTime] = FakeCounter{
      .items = {{.name = u"0", .value = 12.5}, {.name = u"_Total", .status = 7, .value = 3}}};
  const FormattedArray array = read_array(pdh, kProcessorTime);
  EXPECT_EQ(array.status, 0);
  ASSERT_EQ(array.items.size(), 2u);
  EXPECT_EQ(array.items[0].name, "0");
  EXPECT_EQ(array.items[0].value, 12.5);
  EXPECT_EQ(array.items[1].name, "_Total");
  EXPECT_EQ(array.items[1].status, 7u);
  // 2 items and the names "0" and "_Total": 48 + 4 + 14 bytes, in 3 whole items.
  EXPECT_EQ(pdh.fill_sizes, (std::vector<win::DWORD>{72}));
  EXPECT_EQ(pdh.calls, (std::vector<std::string>{"formatted", "formatted"}));
}

TEST(ReadFormattedArray, ASizeOfZeroIsAnEmptyArrayWithoutASecondCall) {
  FakePdh pdh;
  pdh.counters[kProcessorTime] = FakeCounter{.items = {{.name = u"0"}}, .reported_size = 0};
  EXPECT_TRUE(read_array(pdh, kProcessorTime).items.empty());
  EXPECT_EQ(pdh.calls, (std::vector<std::string>{"formatted"}));
}

TEST(ReadFormattedArray, AnInvalidInstanceNameBecomesEmpty) {
  FakePdh pdh;
  pdh.counters[kReadCount] = FakeCounter{.items = {{.name = std::u16string(1, u'\xD800')}}};
  EXPECT_EQ(read_array(pdh, kReadCount).items.at(0).name, "");
}

TEST(SampleCpuUsage, DropsTheLastValueAndClampsTheOthers) {
  struct Case {
    std::vector<double> values;
    win::PDH_STATUS fill_status;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {{12.5, 150.0, 40.0}, 0, {12.5, 100.0}},
      {{-3.0, 55.0, 1.0}, 0, {0.0, 55.0}},
      {{40.0}, 0, {}},
      {{}, 0, {}},
      {{10.0, 20.0, 30.0}, win::PDH_MORE_DATA, {}},
  };
  for (const Case& c : cases) {
    FakePdh pdh;
    FakeCounter counter{.fill_status = c.fill_status};
    // Every value counts whatever its status.
    for (const double value : c.values)
      counter.items.push_back({.name = u"x", .status = 9, .value = value});
    pdh.counters[kProcessorTime] = counter;
    const auto loads = sample_cpu_usage(pdh, 0);
    ASSERT_TRUE(loads.ok());
    EXPECT_EQ(loads.value(), c.expected);
    EXPECT_EQ(pdh.open_queries, 0);
  }
}

TEST(SampleCpuUsage, KeepsNaNAndFollowsTheSamplingProtocol) {
  FakePdh pdh;
  pdh.counters[kProcessorTime] =
      FakeCounter{.items = {{.name = u"0", .value = kNaN}, {.name = u"_Total", .value = 1}}};
  const auto loads = sample_cpu_usage(pdh, 0);
  ASSERT_EQ(loads.value().size(), 1u);
  EXPECT_TRUE(std::isnan(loads.value()[0]));
  EXPECT_EQ(pdh.calls,
            (std::vector<std::string>{"open", "add \\Processor(*)\\% Processor Time", "collect",
                                      "collect", "formatted", "formatted", "close"}));
}

TEST(SampleCpuUsage, AnUnknownCounterGivesNoValues) {
  FakePdh pdh;  // knows no counter: the handle stays null
  const auto loads = sample_cpu_usage(pdh, 0);
  ASSERT_TRUE(loads.ok());
  EXPECT_TRUE(loads.value().empty());
  EXPECT_EQ(pdh.open_queries, 0);
}

TEST(CounterValueToU64, TruncatesAndSaturates) {
  const std::vector<std::pair<double, std::uint64_t>> cases = {
      {3.99, 3},
      {-1.5, 0},
      {kNaN, 0},
      {1e30, UINT64_MAX},
      {18446744073709551616.0, UINT64_MAX},
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {-std::numeric_limits<double>::infinity(), 0},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(counter_value_to_u64(value), expected);
}

FormattedArray disk_array(std::vector<FakeCounterItem> items) {
  FormattedArray array;
  for (const auto& item : items) {
    array.items.push_back(
        {std::string(item.name.begin(), item.name.end()), item.status, item.value});
  }
  return array;
}

TEST(DiskIoRecords, SkipsTheTotalAndNamesEachDisk) {
  const auto records = disk_io_records(DiskCounterArrays{
      .reads = disk_array({{.name = u"0 C:", .value = 3.99},
                           {.name = u"1 D:", .value = 7},
                           {.name = u"_total", .value = 1},
                           {.name = u"_Total", .value = 11}}),
      .writes = disk_array({{.name = u"0 C:", .value = -1.5},
                            {.name = u"1 D:", .value = kNaN},
                            {.name = u"_total", .value = 2},
                            {.name = u"_Total", .value = 0}}),
      .bytes_read = disk_array({{.name = u"0 C:", .value = 1e30},
                                {.name = u"1 D:", .value = 4096},
                                {.name = u"_total", .value = 3},
                                {.name = u"_Total", .value = 0}}),
      // Fewer values than names: the names past the end get 0.
      .bytes_written = disk_array({{.name = u"0 C:", .value = 512}}),
  });
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].device, "0 C:");
  EXPECT_EQ(records[0].reads, 3u);
  EXPECT_EQ(records[0].writes, 0u);
  EXPECT_EQ(records[0].bytes_read, UINT64_MAX);
  EXPECT_EQ(records[0].bytes_written, 512u);
  EXPECT_EQ(records[1].device, "1 D:");
  EXPECT_EQ(records[1].reads, 7u);
  EXPECT_EQ(records[1].writes, 0u);
  EXPECT_EQ(records[1].bytes_read, 4096u);
  EXPECT_EQ(records[1].bytes_written, 0u);
  EXPECT_EQ(records[2].device, "_total");
  for (const DiskIoStats& record : records) {
    EXPECT_EQ(record.read_time_ms, 0u);
    EXPECT_EQ(record.write_time_ms, 0u);
  }
}

TEST(DiskIoRecords, AnInvalidValueCountsAsZeroForItsOwnDiskOnly) {
  const auto records = disk_io_records(DiskCounterArrays{
      .reads = disk_array({{.name = u"sda",
                            .status = static_cast<win::DWORD>(win::PDH_CSTATUS_INVALID_DATA),
                            .value = 99},
                           {.name = u"sdb", .value = 20},
                           {.name = u"sdc", .value = 30},
                           {.name = u"_Total", .value = 50}}),
      // Another counter's array in another instance order.
      .writes = disk_array({{.name = u"sdc", .value = 3},
                            {.name = u"sdb", .status = 1, .value = 2},
                            {.name = u"sda", .value = 1}}),
  });
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].reads, 0u);
  EXPECT_EQ(records[1].reads, 20u);
  EXPECT_EQ(records[2].reads, 30u);
  EXPECT_EQ(records[0].writes, 1u);
  EXPECT_EQ(records[1].writes, 0u);
  EXPECT_EQ(records[2].writes, 3u);
}

TEST(SampleDiskIo, AddsTheFourCountersInOrderAndSamplesTwice) {
  FakePdh pdh;
  for (const auto& path : {kReadCount, kWriteCount, kReadBytes, kWriteBytes}) {
    pdh.counters[path] =
        FakeCounter{.items = {{.name = u"vda", .value = 5}, {.name = u"_Total", .value = 5}}};
  }
  const auto records = sample_disk_io(pdh);
  ASSERT_TRUE(records.ok());
  ASSERT_EQ(records.value().size(), 1u);
  EXPECT_EQ(records.value()[0].device, "vda");
  EXPECT_EQ(records.value()[0].bytes_written, 5u);
  const std::vector<std::string> expected_start = {"open",
                                                   "add \\PhysicalDisk(*)\\Disk Read Count",
                                                   "add \\PhysicalDisk(*)\\Disk Write Count",
                                                   "add \\PhysicalDisk(*)\\Disk Read Bytes",
                                                   "add \\PhysicalDisk(*)\\Disk Write Bytes",
                                                   "collect",
                                                   "collect"};
  EXPECT_EQ(std::vector<std::string>(pdh.calls.begin(), pdh.calls.begin() + 7), expected_start);
  EXPECT_EQ(pdh.calls.back(), "close");
  EXPECT_EQ(pdh.calls.size(), 7u + 8u + 1u);  // two calls per array
}

TEST(ReadCpuTimes, GivesOneRecordPerProcessorInMillisecondsFromOneCollection) {
  FakePdh pdh;
  pdh.counters[u"\\Processor(*)\\% User Time"] =
      FakeCounter{.items = {{.name = u"0", .raw_value = 123'456'789},
                            {.name = u"1", .raw_value = 20'000},
                            {.name = u"_Total"}}};
  pdh.counters[u"\\Processor(*)\\% Privileged Time"] = FakeCounter{
      .items = {{.name = u"1", .raw_value = 30'000}, {.name = u"0", .raw_value = 9'999}}};
  pdh.counters[u"\\Processor(*)\\% Idle Time"] =
      FakeCounter{.items = {{.name = u"0", .raw_value = 50'000},
                            {.name = u"1", .status = 5, .raw_value = 60'000}}};

  const std::vector<CpuTimes> times = read_cpu_times(pdh).value();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[0].user, 12'345u);
  EXPECT_EQ(times[0].system, 0u);
  EXPECT_EQ(times[0].idle, 5u);
  EXPECT_EQ(times[1].user, 2u);
  EXPECT_EQ(times[1].system, 3u);
  EXPECT_EQ(times[1].idle, 0u);  // an invalid value
  EXPECT_EQ(times[1].nice, 0u);
  EXPECT_EQ(times[1].iowait, 0u);
  EXPECT_EQ(std::count(pdh.calls.begin(), pdh.calls.end(), "collect"), 1);
  EXPECT_EQ(std::count(pdh.calls.begin(), pdh.calls.end(), "add \\Processor(*)\\% DPC Time"), 1);
  EXPECT_EQ(pdh.open_queries, 0);
}

// A collection that fails (the stand-in's when the process has no descriptor
// left) fails the query with its cause; one that finds nothing to collect
// gives the empty answer of a query without counters.
TEST(CounterQueries, AFailedCollectionIsAnErrorNamingItsCause) {
  constexpr win::PDH_STATUS kNoDescriptor = win::ERROR_TOO_MANY_OPEN_FILES;
  struct Case {
    const char* query;
    std::vector<win::PDH_STATUS> statuses;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"cpu usage", {kNoDescriptor}, true},
      {"cpu usage", {0, kNoDescriptor}, true},
      {"cpu usage", {win::PDH_NO_DATA, win::PDH_NO_DATA}, false},
      {"disk io", {kNoDescriptor}, true},
      {"cpu times", {kNoDescriptor}, true},
      {"cpu times", {win::PDH_NO_DATA}, false},
  };
  for (const Case& c : cases) {
    FakePdh pdh;
    pdh.collect_statuses = c.statuses;
    const std::string query = c.query;
    std::optional<Error> error;
    if (query == "cpu usage") {
      if (auto r = sample_cpu_usage(pdh, 0); !r.ok()) error = r.error();
    } else if (query == "disk io") {
      if (auto r = sample_disk_io(pdh); !r.ok()) error = r.error();
    } else {
      if (auto r = read_cpu_times(pdh); !r.ok()) error = r.error();
    }
    EXPECT_EQ(error.has_value(), c.fails) << query;
    if (error) {
      // The system's text of the code, where it has one, sits between the two.
      EXPECT_THAT(error->debug(),
                  ::testing::StartsWith("WindowsApi(\"PdhCollectQueryData failed: "));
      EXPECT_THAT(error->debug(), ::testing::HasSubstr("0x80070004"));
    }
    EXPECT_EQ(pdh.open_queries, 0) << query;
  }
}

}  // namespace
}  // namespace hostlens
