// The host's pdh operations, declared once for every host: linux/ defines
// them as queries of our own over /proc/stat and /proc/diskstats, with the
// handle checks and array layouts of pdh; win32/ forwards each one to
// pdh.dll.
#pragma once

#include "platform/pdh.h"

namespace hostlens::platform {

class HostPdh final : public Pdh {
 public:
  win::PDH_STATUS PdhOpenQueryW(const win::WCHAR* data_source, win::DWORD_PTR user_data,
                                win::PDH_HQUERY* query) override;
  win::PDH_STATUS PdhAddCounterW(win::PDH_HQUERY query, const win::WCHAR* full_counter_path,
                                 win::DWORD_PTR user_data, win::PDH_HCOUNTER* counter) override;
  win::PDH_STATUS PdhCollectQueryData(win::PDH_HQUERY query) override;
  win::PDH_STATUS PdhGetFormattedCounterArrayW(
      win::PDH_HCOUNTER counter, win::DWORD format, win::DWORD* buffer_size, win::DWORD* item_count,
      win::PDH_FMT_COUNTERVALUE_ITEM_W* item_buffer) override;
  win::PDH_STATUS PdhGetRawCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD* buffer_size,
                                         win::DWORD* item_count,
                                         win::PDH_RAW_COUNTER_ITEM_W* item_buffer) override;
  win::PDH_STATUS PdhCloseQuery(win::PDH_HQUERY query) override;
};

}  // namespace hostlens::platform
