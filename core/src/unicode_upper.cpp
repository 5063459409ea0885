#include "src/unicode_upper.h"

#include <algorithm>
#include <span>

#include "support/text.h"

namespace hostlens {

std::string unicode_upper(std::string_view text) {
  const std::span<const unicode_detail::UpperCaseMapping> mappings(
      unicode_detail::kUpperCaseMappings, unicode_detail::kUpperCaseMappingCount);
  std::string upper;
  upper.reserve(text.size());
  while (!text.empty()) {
    const char32_t code_point = take_code_point(text);
    const auto found = std::lower_bound(
        mappings.begin(), mappings.end(), code_point,
        [](const unicode_detail::UpperCaseMapping& m, char32_t c) { return m.from < c; });
    if (found == mappings.end() || found->from != code_point) {
      append_utf8(upper, code_point);
      continue;
    }
    for (std::uint8_t i = 0; i < found->length; ++i) append_utf8(upper, found->to[i]);
  }
  return upper;
}

}  // namespace hostlens
