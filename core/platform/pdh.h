// The performance-counter (pdh) operations the core calls. Each member keeps
// the Windows contract: the same arguments, buffer sizes, record layouts and
// status codes. The host implementation lives in linux/ or win32/; tests
// derive fakes from this interface.
#pragma once

#include "platform/win/pdh_types.h"

namespace hostlens::platform {

class Pdh {
 public:
  virtual ~Pdh() = default;

  virtual win::PDH_STATUS PdhOpenQueryW(const win::WCHAR* data_source, win::DWORD_PTR user_data,
                                        win::PDH_HQUERY* query) = 0;
  virtual win::PDH_STATUS PdhAddCounterW(win::PDH_HQUERY query, const win::WCHAR* full_counter_path,
                                         win::DWORD_PTR user_data, win::PDH_HCOUNTER* counter) = 0;
  virtual win::PDH_STATUS PdhCollectQueryData(win::PDH_HQUERY query) = 0;
  // With no buffer, or one smaller than needed: PDH_MORE_DATA and the byte
  // size needed. Otherwise the items, then their names, in the buffer.
  virtual win::PDH_STATUS PdhGetFormattedCounterArrayW(
      win::PDH_HCOUNTER counter, win::DWORD format, win::DWORD* buffer_size, win::DWORD* item_count,
      win::PDH_FMT_COUNTERVALUE_ITEM_W* item_buffer) = 0;
  // The same contract, with raw values.
  virtual win::PDH_STATUS PdhGetRawCounterArrayW(win::PDH_HCOUNTER counter, win::DWORD* buffer_size,
                                                 win::DWORD* item_count,
                                                 win::PDH_RAW_COUNTER_ITEM_W* item_buffer) = 0;
  virtual win::PDH_STATUS PdhCloseQuery(win::PDH_HQUERY query) = 0;
};

}  // namespace hostlens::platform
