// The stand-in's pdh on this host: the handle checks and the array layout
// the core relies on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/linux/pdh_linux.h"

namespace hostlens {
namespace {

using platform::linux_host::LinuxPdh;

class LinuxPdhTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pdh.PdhOpenQueryW(nullptr, 0, &query), 0); }
  void TearDown() override {
    if (query != nullptr) pdh.PdhCloseQuery(query);
  }

  win::PDH_HCOUNTER add(const char16_t* path, win::PDH_STATUS expected = 0) {
    win::PDH_HCOUNTER counter = nullptr;
    EXPECT_EQ(pdh.PdhAddCounterW(query, path, 0, &counter), expected);
    return counter;
  }

  LinuxPdh pdh;
  win::PDH_HQUERY query = nullptr;
};

TEST_F(LinuxPdhTest, FormattedArrayHoldsTheNamesAfterTheItems) {
  const win::PDH_HCOUNTER counter = add(u"\\Processor(*)\\% Processor Time");
  ASSERT_EQ(pdh.PdhCollectQueryData(query), 0);
  ASSERT_EQ(pdh.PdhCollectQueryData(query), 0);

  win::DWORD size = 0;
  win::DWORD count = 0;
  ASSERT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &size, &count, nullptr),
            win::PDH_MORE_DATA);
  ASSERT_GE(count, 2u);  // at least one processor and "_Total"
  ASSERT_GT(size, count * sizeof(win::PDH_FMT_COUNTERVALUE_ITEM_W));

  std::vector<win::PDH_FMT_COUNTERVALUE_ITEM_W> items((size + 23) / 24);
  win::DWORD short_size = size - 1;
  EXPECT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &short_size, &count,
                                             items.data()),
            win::PDH_MORE_DATA);
  EXPECT_EQ(short_size, size);

  win::DWORD filled_size = size;
  ASSERT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &filled_size, &count,
                                             items.data()),
            0);
  const auto* begin = reinterpret_cast<const char*>(items.data());
  const char* names = begin + count * sizeof(win::PDH_FMT_COUNTERVALUE_ITEM_W);
  for (win::DWORD i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(items[i].szName);
    EXPECT_GE(name, names);
    EXPECT_LT(name, begin + size);
    EXPECT_GE(items[i].FmtValue.doubleValue, 0.0);
    EXPECT_LE(items[i].FmtValue.doubleValue, 100.0);
  }
  EXPECT_EQ(std::u16string(items[0].szName), u"0");
  EXPECT_EQ(std::u16string(items[count - 1].szName), u"_Total");
}

TEST_F(LinuxPdhTest, RatesNeedTwoCollectionsWhileRawValuesNeedOne) {
  const win::PDH_HCOUNTER load = add(u"\\Processor(_Total)\\% Processor Time");
  const win::PDH_HCOUNTER user = add(u"\\processor(*)\\% user time");
  win::DWORD size = 0;
  win::DWORD count = 0;
  EXPECT_EQ(pdh.PdhGetFormattedCounterArrayW(load, win::PDH_FMT_DOUBLE, &size, &count, nullptr),
            win::PDH_NO_DATA);
  ASSERT_EQ(pdh.PdhCollectQueryData(query), 0);

  std::vector<win::PDH_FMT_COUNTERVALUE_ITEM_W> items(8);
  size = static_cast<win::DWORD>(items.size() * sizeof(items[0]));
  ASSERT_EQ(
      pdh.PdhGetFormattedCounterArrayW(load, win::PDH_FMT_DOUBLE, &size, &count, items.data()), 0);
  ASSERT_EQ(count, 1u);  // the one instance asked for
  EXPECT_EQ(static_cast<win::PDH_STATUS>(items[0].FmtValue.CStatus), win::PDH_CSTATUS_INVALID_DATA);

  std::vector<win::PDH_RAW_COUNTER_ITEM_W> raw(64);
  size = static_cast<win::DWORD>(raw.size() * sizeof(raw[0]));
  ASSERT_EQ(pdh.PdhGetRawCounterArrayW(user, &size, &count, raw.data()), 0);
  ASSERT_GE(count, 2u);
  EXPECT_EQ(std::u16string(raw[count - 1].szName), u"_Total");
  EXPECT_GT(raw[count - 1].RawValue.FirstValue, 0);
}

TEST_F(LinuxPdhTest, UnknownPathsAndClosedHandlesFail) {
  EXPECT_EQ(add(u"\\Processor(*)\\% Nonsense", win::PDH_CSTATUS_NO_COUNTER), nullptr);
  EXPECT_EQ(add(u"\\Nonsense(*)\\% Processor Time", win::PDH_CSTATUS_NO_OBJECT), nullptr);
  EXPECT_EQ(add(u"Processor % Processor Time", win::PDH_CSTATUS_BAD_COUNTERNAME), nullptr);

  const win::PDH_HCOUNTER counter = add(u"\\PhysicalDisk(*)\\Disk Read Count");
  ASSERT_EQ(pdh.PdhCloseQuery(query), 0);
  win::DWORD size = 0;
  win::DWORD count = 0;
  EXPECT_EQ(pdh.PdhCollectQueryData(query), win::PDH_INVALID_HANDLE);
  EXPECT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &size, &count, nullptr),
            win::PDH_INVALID_HANDLE);
  EXPECT_EQ(pdh.PdhCloseQuery(query), win::PDH_INVALID_HANDLE);
  query = nullptr;
}

}  // namespace
}  // namespace hostlens
