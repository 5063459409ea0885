#include "platform/host/pdh.h"

#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

win::PDH_STATUS HostPdh::PdhOpenQueryW(const win::WCHAR* data_source, win::DWORD_PTR user_data,
                                       win::PDH_HQUERY* query) {
  return ::PdhOpenQueryW(as_sdk<WCHAR>(data_source), user_data, as_sdk<PDH_HQUERY>(query));
}

win::PDH_STATUS HostPdh::PdhAddCounterW(win::PDH_HQUERY query, const win::WCHAR* full_counter_path,
                                        win::DWORD_PTR user_data, win::PDH_HCOUNTER* counter) {
  return ::PdhAddCounterW(query, as_sdk<WCHAR>(full_counter_path), user_data,
                          as_sdk<PDH_HCOUNTER>(counter));
}

win::PDH_STATUS HostPdh::PdhCollectQueryData(win::PDH_HQUERY query) {
  return ::PdhCollectQueryData(query);
}

win::PDH_STATUS HostPdh::PdhGetFormattedCounterArrayW(
    win::PDH_HCOUNTER counter, win::DWORD format, win::DWORD* buffer_size, win::DWORD* item_count,
    win::PDH_FMT_COUNTERVALUE_ITEM_W* item_buffer) {
  return ::PdhGetFormattedCounterArrayW(counter, format, as_sdk<DWORD>(buffer_size),
                                        as_sdk<DWORD>(item_count),
                                        as_sdk<PDH_FMT_COUNTERVALUE_ITEM_W>(item_buffer));
}

win::PDH_STATUS HostPdh::PdhGetRawCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD* buffer_size,
                                                win::DWORD* item_count,
                                                win::PDH_RAW_COUNTER_ITEM_W* item_buffer) {
  return ::PdhGetRawCounterArrayW(counter, as_sdk<DWORD>(buffer_size), as_sdk<DWORD>(item_count),
                                  as_sdk<PDH_RAW_COUNTER_ITEM_W>(item_buffer));
}

win::PDH_STATUS HostPdh::PdhCloseQuery(win::PDH_HQUERY query) {
  return ::PdhCloseQuery(query);
}

}  // namespace hostlens::platform
