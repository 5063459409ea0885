#include "platform/host/pdh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>

#include "platform/linux/pdh_query.h"
#include "support/text.h"

namespace hostlens::platform::linux_host {
namespace {

// The queries whose handles are open. pdh checks every handle it is given,
// so a closed or foreign handle fails instead of being followed.
class OpenQueries {
 public:
  PdhQuery* add(std::unique_ptr<PdhQuery> query) {
    const std::lock_guard lock(mutex_);
    return queries_.insert(std::move(query)).first->get();
  }

  bool remove(win::PDH_HQUERY handle) {
    const std::lock_guard lock(mutex_);
    const auto found = find(handle);
    if (found == queries_.end()) return false;
    queries_.erase(found);
    return true;
  }

  PdhQuery* query(win::PDH_HQUERY handle) {
    const std::lock_guard lock(mutex_);
    const auto found = find(handle);
    return found == queries_.end() ? nullptr : found->get();
  }

  PdhCounter* counter(win::PDH_HCOUNTER handle) {
    const std::lock_guard lock(mutex_);
    for (const auto& query : queries_) {
      if (query->owns(handle)) return static_cast<PdhCounter*>(handle);
    }
    return nullptr;
  }

 private:
  using Set = std::set<std::unique_ptr<PdhQuery>, std::less<>>;

  Set::iterator find(win::PDH_HQUERY handle) {
    return std::find_if(queries_.begin(), queries_.end(),
                        [&](const auto& query) { return query.get() == handle; });
  }

  std::mutex mutex_;
  Set queries_;
};

// Never destroyed, like the host implementations themselves.
OpenQueries& open_queries() {
  static auto* queries = new OpenQueries;
  return *queries;
}

template <class T>
T saturated(double value) {
  if (std::isnan(value)) return 0;
  const auto lowest = static_cast<double>(std::numeric_limits<T>::lowest());
  const auto highest = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lowest) return std::numeric_limits<T>::lowest();
  if (value >= highest) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

// Writes one item per value and, after the last item, the instance names
// the items point at. With no buffer, or one too small, only the size needed
// and the item count are reported, with PDH_MORE_DATA.
template <class Item, class Fill>
win::PDH_STATUS write_array(const std::vector<InstanceValue>& values, win::DWORD* buffer_size,
                            win::DWORD* item_count, Item* buffer, Fill fill) {
  if (buffer_size == nullptr || item_count == nullptr) return win::PDH_INVALID_ARGUMENT;
  std::size_t needed = values.size() * sizeof(Item);
  for (const InstanceValue& value : values)
    needed += (value.instance.size() + 1) * sizeof(win::WCHAR);
  if (needed > std::numeric_limits<win::DWORD>::max()) return win::PDH_INVALID_ARGUMENT;
  *item_count = static_cast<win::DWORD>(values.size());
  if (values.empty()) {
    *buffer_size = 0;
    return win::PDH_CSTATUS_VALID_DATA;
  }
  if (buffer == nullptr || *buffer_size < needed) {
    *buffer_size = static_cast<win::DWORD>(needed);
    return win::PDH_MORE_DATA;
  }
  auto* names = reinterpret_cast<win::WCHAR*>(buffer + values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::u16string& name = values[i].instance;
    std::copy(name.begin(), name.end(), names);
    names[name.size()] = u'\0';
    buffer[i] = Item{};
    buffer[i].szName = names;
    fill(buffer[i], values[i]);
    names += name.size() + 1;
  }
  *buffer_size = static_cast<win::DWORD>(needed);
  return win::PDH_CSTATUS_VALID_DATA;
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::PDH_STATUS HostPdh::PdhOpenQueryW(const win::WCHAR* data_source, win::DWORD_PTR /*user_data*/,
                                       win::PDH_HQUERY* query) {
  // Only real-time data: there are no log files to read from.
  if (query == nullptr || data_source != nullptr) return win::PDH_INVALID_ARGUMENT;
  *query = open_queries().add(std::make_unique<PdhQuery>());
  return win::PDH_CSTATUS_VALID_DATA;
}

win::PDH_STATUS HostPdh::PdhAddCounterW(win::PDH_HQUERY query, const win::WCHAR* full_counter_path,
                                        win::DWORD_PTR /*user_data*/, win::PDH_HCOUNTER* counter) {
  PdhQuery* owner = open_queries().query(query);
  if (owner == nullptr) return win::PDH_INVALID_HANDLE;
  if (full_counter_path == nullptr || counter == nullptr) return win::PDH_INVALID_ARGUMENT;
  win::PDH_STATUS status = win::PDH_CSTATUS_VALID_DATA;
  PdhCounter* added = owner->add_counter(utf16_to_utf8(full_counter_path), status);
  if (added != nullptr) *counter = added;
  return status;
}

win::PDH_STATUS HostPdh::PdhCollectQueryData(win::PDH_HQUERY query) {
  PdhQuery* owner = open_queries().query(query);
  return owner == nullptr ? win::PDH_INVALID_HANDLE : owner->collect();
}

win::PDH_STATUS HostPdh::PdhGetFormattedCounterArrayW(
    win::PDH_HCOUNTER counter, win::DWORD format, win::DWORD* buffer_size, win::DWORD* item_count,
    win::PDH_FMT_COUNTERVALUE_ITEM_W* item_buffer) {
  const PdhCounter* source = open_queries().counter(counter);
  if (source == nullptr) return win::PDH_INVALID_HANDLE;
  const win::DWORD kind = format & (win::PDH_FMT_LONG | win::PDH_FMT_DOUBLE | win::PDH_FMT_LARGE);
  if (kind != win::PDH_FMT_LONG && kind != win::PDH_FMT_DOUBLE && kind != win::PDH_FMT_LARGE) {
    return win::PDH_INVALID_ARGUMENT;
  }
  const auto values = source->values();
  if (!values) return win::PDH_NO_DATA;
  return write_array(*values, buffer_size, item_count, item_buffer,
                     [kind](win::PDH_FMT_COUNTERVALUE_ITEM_W& item, const InstanceValue& value) {
                       item.FmtValue.CStatus = value.status;
                       if (kind == win::PDH_FMT_DOUBLE) {
                         item.FmtValue.doubleValue = value.formatted;
                       } else if (kind == win::PDH_FMT_LARGE) {
                         item.FmtValue.largeValue = saturated<win::LONGLONG>(value.formatted);
                       } else {
                         item.FmtValue.longValue = saturated<win::LONG>(value.formatted);
                       }
                     });
}

win::PDH_STATUS HostPdh::PdhGetRawCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD* buffer_size,
                                                win::DWORD* item_count,
                                                win::PDH_RAW_COUNTER_ITEM_W* item_buffer) {
  const PdhCounter* source = open_queries().counter(counter);
  if (source == nullptr) return win::PDH_INVALID_HANDLE;
  const auto values = source->values();
  if (!values) return win::PDH_NO_DATA;
  return write_array(*values, buffer_size, item_count, item_buffer,
                     [](win::PDH_RAW_COUNTER_ITEM_W& item, const InstanceValue& value) {
                       item.RawValue.CStatus = static_cast<win::DWORD>(win::PDH_CSTATUS_VALID_DATA);
                       item.RawValue.TimeStamp = value.time_stamp;
                       item.RawValue.FirstValue = value.raw;
                       // The time base of a 100 ns timer is the time stamp itself.
                       item.RawValue.SecondValue = static_cast<win::LONGLONG>(
                           (std::uint64_t{value.time_stamp.dwHighDateTime} << 32) |
                           value.time_stamp.dwLowDateTime);
                       item.RawValue.MultiCount = 1;
                     });
}

win::PDH_STATUS HostPdh::PdhCloseQuery(win::PDH_HQUERY query) {
  return open_queries().remove(query) ? win::PDH_CSTATUS_VALID_DATA : win::PDH_INVALID_HANDLE;
}

}  // namespace hostlens::platform
