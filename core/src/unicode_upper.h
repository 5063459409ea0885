// Full Unicode upper-casing, the mapping of Python's str.upper(): one code
// point may become up to three (U+00DF becomes "SS").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostlens {

// The upper-case form of UTF-8 text; invalid sequences become U+FFFD.
std::string unicode_upper(std::string_view text);

namespace unicode_detail {

struct UpperCaseMapping {
  char32_t from;
  std::uint8_t length;
  char32_t to[3];
};

// Sorted by code point; generated from CPython's Unicode database.
extern const UpperCaseMapping kUpperCaseMappings[];
extern const std::size_t kUpperCaseMappingCount;

}  // namespace unicode_detail
}  // namespace hostlens
