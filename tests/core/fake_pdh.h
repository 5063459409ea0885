// A scripted pdh: counters by path, each with the items its arrays report,
// laid out as pdh lays them out (items first, then their names).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdh.h"

namespace hostlens::testing {

struct FakeCounterItem {
  std::u16string name;
  win::DWORD status = 0;
  double value = 0;             // the formatted value
  win::LONGLONG raw_value = 0;  // the raw value
};

struct FakeCounter {
  std::vector<FakeCounterItem> items;
  std::optional<win::DWORD> reported_size;  // the size query's answer, when not the true one
  win::PDH_STATUS fill_status = win::PDH_CSTATUS_VALID_DATA;
};

class FakePdh : public platform::Pdh {
 public:
  std::map<std::u16string, FakeCounter> counters;  // a path not here fails to be added
  // Every call in order: "open", "add <path>", "collect", "formatted", "raw", "close".
  std::vector<std::string> calls;
  std::vector<win::DWORD> fill_sizes;  // the buffer sizes passed with a buffer
  int open_queries = 0;
  // What the collections answer, in order; 0 (success) past its end.
  std::vector<win::PDH_STATUS> collect_statuses;

  win::PDH_STATUS PdhOpenQueryW(const win::WCHAR*, win::DWORD_PTR,
                                win::PDH_HQUERY* query) override {
    calls.push_back("open");
    ++open_queries;
    *query = &query_;
    return 0;
  }

  win::PDH_STATUS PdhAddCounterW(win::PDH_HQUERY, const win::WCHAR* path, win::DWORD_PTR,
                                 win::PDH_HCOUNTER* counter) override {
    const std::u16string text(path);
    calls.push_back("add " + std::string(text.begin(), text.end()));
    const auto found = counters.find(text);
    if (found == counters.end()) return win::PDH_CSTATUS_NO_COUNTER;
    *counter = &found->second;
    return 0;
  }

  win::PDH_STATUS PdhCollectQueryData(win::PDH_HQUERY) override {
    const std::size_t done =
        static_cast<std::size_t>(std::count(calls.begin(), calls.end(), std::string("collect")));
    calls.push_back("collect");
    return done < collect_statuses.size() ? collect_statuses[done] : 0;
  }

  win::PDH_STATUS PdhGetFormattedCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD,
                                               win::DWORD* size, win::DWORD* count,
                                               win::PDH_FMT_COUNTERVALUE_ITEM_W* buffer) override {
    calls.push_back("formatted");
    return write_items(counter, size, count, buffer,
                       [](win::PDH_FMT_COUNTERVALUE_ITEM_W& item, const FakeCounterItem& value) {
                         item.FmtValue.CStatus = value.status;
                         item.FmtValue.doubleValue = value.value;
                       });
  }

  win::PDH_STATUS PdhGetRawCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD* size,
                                         win::DWORD* count,
                                         win::PDH_RAW_COUNTER_ITEM_W* buffer) override {
    calls.push_back("raw");
    return write_items(counter, size, count, buffer,
                       [](win::PDH_RAW_COUNTER_ITEM_W& item, const FakeCounterItem& value) {
                         item.RawValue.CStatus = value.status;
                         item.RawValue.FirstValue = value.raw_value;
                       });
  }

  win::PDH_STATUS PdhCloseQuery(win::PDH_HQUERY) override {
    calls.push_back("close");
    --open_queries;
    return 0;
  }

 private:
  template <class Item, class Fill>
  win::PDH_STATUS write_items(win::PDH_HCOUNTER handle, win::DWORD* size, win::DWORD* count,
                              Item* buffer, Fill fill) {
    if (handle == nullptr) return win::PDH_INVALID_HANDLE;
    const FakeCounter& counter = *static_cast<FakeCounter*>(handle);
    std::size_t needed = counter.items.size() * sizeof(Item);
    for (const auto& item : counter.items) needed += (item.name.size() + 1) * sizeof(win::WCHAR);
    if (buffer == nullptr) {
      *size = counter.reported_size.value_or(static_cast<win::DWORD>(needed));
      *count = static_cast<win::DWORD>(counter.items.size());
      return win::PDH_MORE_DATA;
    }
    fill_sizes.push_back(*size);
    if (*size < needed) return win::PDH_MORE_DATA;
    auto* names = reinterpret_cast<win::WCHAR*>(buffer + counter.items.size());
    for (std::size_t i = 0; i < counter.items.size(); ++i) {
      const std::u16string& name = counter.items[i].name;
      std::copy(name.begin(), name.end(), names);
      names[name.size()] = u'\0';
      buffer[i].szName = names;
      fill(buffer[i], counter.items[i]);
      names += name.size() + 1;
    }
    *count = static_cast<win::DWORD>(counter.items.size());
    return counter.fill_status;
  }

  int query_ = 0;
};

}  // namespace hostlens::testing
