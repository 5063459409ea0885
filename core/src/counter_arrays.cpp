#include "src/counter_arrays.h"

#include <algorithm>

#include "support/text.h"

namespace hostlens {
namespace {

std::string instance_name(const win::WCHAR* name) {
  if (name == nullptr) return {};
  return utf16_to_utf8_strict(name).value_or(std::string());
}

// Asks for the size, then fills a buffer of whole items at least that large;
// yields the status of the second call and the items it reported, never
// more than the buffer holds.
template <class Item, class Fetch>
std::pair<win::PDH_STATUS, std::vector<Item>> fetch_items(Fetch fetch) {
  win::DWORD size = 0;
  win::DWORD count = 0;
  (void)fetch(&size, &count, nullptr);  // reports the size needed
  if (size == 0) return {win::PDH_CSTATUS_VALID_DATA, {}};
  std::vector<Item> buffer((size + sizeof(Item) - 1) / sizeof(Item));
  size = static_cast<win::DWORD>(buffer.size() * sizeof(Item));
  count = 0;
  const win::PDH_STATUS status = fetch(&size, &count, buffer.data());
  buffer.resize(std::min<std::size_t>(count, buffer.size()));
  return {status, std::move(buffer)};
}

}  // namespace

FormattedArray read_formatted_array(platform::Pdh& pdh, win::PDH_HCOUNTER counter) {
  auto [status, buffer] = fetch_items<win::PDH_FMT_COUNTERVALUE_ITEM_W>(
      [&](win::DWORD* size, win::DWORD* count, win::PDH_FMT_COUNTERVALUE_ITEM_W* items) {
        return pdh.PdhGetFormattedCounterArrayW(counter, win::PDH_FMT_DOUBLE, size, count, items);
      });
  FormattedArray array{.status = status, .items = {}};
  array.items.reserve(buffer.size());
  for (const auto& item : buffer) {
    array.items.push_back(FormattedItem{.name = instance_name(item.szName),
                                        .status = item.FmtValue.CStatus,
                                        .value = item.FmtValue.doubleValue});
  }
  return array;
}

std::vector<RawItem> read_raw_array(platform::Pdh& pdh, win::PDH_HCOUNTER counter) {
  auto [status, buffer] = fetch_items<win::PDH_RAW_COUNTER_ITEM_W>(
      [&](win::DWORD* size, win::DWORD* count, win::PDH_RAW_COUNTER_ITEM_W* items) {
        return pdh.PdhGetRawCounterArrayW(counter, size, count, items);
      });
  std::vector<RawItem> items;
  if (status != win::PDH_CSTATUS_VALID_DATA) return items;
  items.reserve(buffer.size());
  for (const auto& item : buffer) {
    items.push_back(RawItem{.name = instance_name(item.szName),
                            .status = item.RawValue.CStatus,
                            .first_value = item.RawValue.FirstValue});
  }
  return items;
}

}  // namespace hostlens
