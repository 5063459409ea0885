// Reading the per-instance arrays of one performance counter: a size query,
// then the items into a buffer of whole items at least that large.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pdh.h"

namespace hostlens {

struct FormattedItem {
  std::string name;  // "" when the instance name is not valid UTF-16
  win::DWORD status = 0;
  double value = 0;
};

struct FormattedArray {
  win::PDH_STATUS status = 0;  // of the call that filled the buffer
  std::vector<FormattedItem> items;
};

// The counter's values in PDH_FMT_DOUBLE. A size of 0 gives no items and no
// second call.
FormattedArray read_formatted_array(platform::Pdh& pdh, win::PDH_HCOUNTER counter);

struct RawItem {
  std::string name;
  win::DWORD status = 0;
  win::LONGLONG first_value = 0;
};

std::vector<RawItem> read_raw_array(platform::Pdh& pdh, win::PDH_HCOUNTER counter);

}  // namespace hostlens
