// What the core relies on of pdh: queries and their handles, counter paths,
// and the two-call read of counter arrays, with the instance names stored
// after the last item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "implementations.h"
#include "support/test_host.h"
#include "support/wine_stub.h"

namespace hostlens::contract {
namespace {

using test_host::running_under_wine;
using test_host::wine_lies_about;

constexpr const char16_t* kTotalLoad = u"\\Processor(_Total)\\% Processor Time";
constexpr const char16_t* kEveryLoad = u"\\Processor(*)\\% Processor Time";

template <class Api>
class PdhQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pdh_.PdhOpenQueryW(nullptr, 0, &query), win::PDH_CSTATUS_VALID_DATA);
    ASSERT_NE(query, nullptr);
  }
  void TearDown() override {
    if (query != nullptr) pdh_.PdhCloseQuery(query);
  }

  win::PDH_STATUS add(const char16_t* path, win::PDH_HCOUNTER& counter) {
    counter = nullptr;
    return pdh_.PdhAddCounterW(query, path, 0, &counter);
  }

  win::PDH_STATUS formatted_size(win::PDH_HCOUNTER counter, win::DWORD& size, win::DWORD& count) {
    size = 0;
    count = 0;
    return pdh_.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &size, &count, nullptr);
  }

  Api pdh_;
  win::PDH_HQUERY query = nullptr;
};
TYPED_TEST_SUITE(PdhQueries, PdhImplementations);

TYPED_TEST(PdhQueries, FormattedArrayHoldsTheNamesAfterTheItems) {
  auto& pdh = this->pdh_;
  win::PDH_HCOUNTER counter = nullptr;
  win::DWORD size = 0;
  win::DWORD count = 0;
  if (running_under_wine()) {
    ASSERT_EQ(this->add(kTotalLoad, counter), win::PDH_CSTATUS_VALID_DATA);
    ASSERT_EQ(pdh.PdhCollectQueryData(this->query), win::PDH_CSTATUS_VALID_DATA);
    HOSTLENS_EXPECT_WINE_STUB(this->formatted_size(counter, size, count));
    return;
  }
  ASSERT_EQ(this->add(kEveryLoad, counter), win::PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(pdh.PdhCollectQueryData(this->query), win::PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(pdh.PdhCollectQueryData(this->query), win::PDH_CSTATUS_VALID_DATA);

  ASSERT_EQ(this->formatted_size(counter, size, count), win::PDH_MORE_DATA);
  ASSERT_GE(count, 2u);  // at least one processor and "_Total"
  ASSERT_GT(size, count * sizeof(win::PDH_FMT_COUNTERVALUE_ITEM_W));

  std::vector<win::PDH_FMT_COUNTERVALUE_ITEM_W> items(
      (size + sizeof(win::PDH_FMT_COUNTERVALUE_ITEM_W) - 1) /
      sizeof(win::PDH_FMT_COUNTERVALUE_ITEM_W));
  win::DWORD short_size = size - 1;
  EXPECT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &short_size, &count,
                                             items.data()),
            win::PDH_MORE_DATA);
  EXPECT_EQ(short_size, size);

  win::DWORD filled_size = size;
  ASSERT_EQ(pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, &filled_size, &count,
                                             items.data()),
            win::PDH_CSTATUS_VALID_DATA);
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

TYPED_TEST(PdhQueries, RatesNeedTwoCollectionsWhileRawValuesNeedOne) {
  auto& pdh = this->pdh_;
  win::PDH_HCOUNTER load = nullptr;
  ASSERT_EQ(this->add(kTotalLoad, load), win::PDH_CSTATUS_VALID_DATA);
  win::DWORD size = 0;
  win::DWORD count = 0;
  if (running_under_wine()) {
    HOSTLENS_EXPECT_WINE_STUB(pdh.PdhGetRawCounterArrayW(load, &size, &count, nullptr));
    return;
  }
  win::PDH_HCOUNTER user = nullptr;
  ASSERT_EQ(this->add(u"\\processor(*)\\% user time", user), win::PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(this->formatted_size(load, size, count), win::PDH_NO_DATA);
  ASSERT_EQ(pdh.PdhCollectQueryData(this->query), win::PDH_CSTATUS_VALID_DATA);

  std::vector<win::PDH_FMT_COUNTERVALUE_ITEM_W> items(8);
  size = static_cast<win::DWORD>(items.size() * sizeof(items[0]));
  ASSERT_EQ(
      pdh.PdhGetFormattedCounterArrayW(load, win::PDH_FMT_DOUBLE, &size, &count, items.data()),
      win::PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(count, 1u);  // the one instance asked for
  EXPECT_EQ(static_cast<win::PDH_STATUS>(items[0].FmtValue.CStatus), win::PDH_CSTATUS_INVALID_DATA);

  std::vector<win::PDH_RAW_COUNTER_ITEM_W> raw(64);
  size = static_cast<win::DWORD>(raw.size() * sizeof(raw[0]));
  ASSERT_EQ(pdh.PdhGetRawCounterArrayW(user, &size, &count, raw.data()),
            win::PDH_CSTATUS_VALID_DATA);
  ASSERT_GE(count, 2u);
  EXPECT_EQ(std::u16string(raw[count - 1].szName), u"_Total");
  EXPECT_GT(raw[count - 1].RawValue.FirstValue, 0);
}

TYPED_TEST(PdhQueries, UnknownPathsFailWithTheirOwnStatus) {
  win::PDH_HCOUNTER counter = nullptr;
  EXPECT_EQ(this->add(u"\\Processor(*)\\% Nonsense", counter), win::PDH_CSTATUS_NO_COUNTER);
  EXPECT_EQ(counter, nullptr);
  if (!wine_lies_about("unknown counter objects (PDH_CSTATUS_NO_COUNTER for every path)")) {
    EXPECT_EQ(this->add(u"\\Nonsense(*)\\% Processor Time", counter), win::PDH_CSTATUS_NO_OBJECT);
    EXPECT_EQ(this->add(u"Processor % Processor Time", counter), win::PDH_CSTATUS_BAD_COUNTERNAME);
  }
  if (!wine_lies_about("wildcard instances (only \\Processor(_Total) is known)")) {
    EXPECT_EQ(this->add(kEveryLoad, counter), win::PDH_CSTATUS_VALID_DATA);
    EXPECT_EQ(this->add(u"\\PhysicalDisk(*)\\Disk Read Count", counter),
              win::PDH_CSTATUS_VALID_DATA);
  }
}

TYPED_TEST(PdhQueries, AClosedQueryIsAnInvalidHandle) {
  auto& pdh = this->pdh_;
  win::PDH_HCOUNTER counter = nullptr;
  ASSERT_EQ(this->add(kTotalLoad, counter), win::PDH_CSTATUS_VALID_DATA);
  ASSERT_EQ(pdh.PdhCloseQuery(this->query), win::PDH_CSTATUS_VALID_DATA);
  EXPECT_EQ(pdh.PdhCollectQueryData(this->query), win::PDH_INVALID_HANDLE);
  EXPECT_EQ(pdh.PdhCloseQuery(this->query), win::PDH_INVALID_HANDLE);
  this->query = nullptr;
  if (!running_under_wine()) {  // there a stub that ends the process, as above
    win::DWORD size = 0;
    win::DWORD count = 0;
    EXPECT_EQ(this->formatted_size(counter, size, count), win::PDH_INVALID_HANDLE);
  }
}

}  // namespace
}  // namespace hostlens::contract
