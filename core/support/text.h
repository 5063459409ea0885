// Conversions between the platform's UTF-16 and the UTF-8 the core uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hostlens {

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// Fails on an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);
// Every invalid UTF-8 sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// Removes and returns the first code point of text; an invalid sequence
// gives U+FFFD.
char32_t take_code_point(std::string_view& text);
// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace hostlens
