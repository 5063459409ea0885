// Every text the address parser accepts formats to a text that parses back
// to the same value, and formatting that value again gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = hostlens::parse_socket_address(text);
  if (!parsed) return 0;
  const std::string formatted = hostlens::format_socket_address(*parsed);
  const auto reparsed = hostlens::parse_socket_address(formatted);
  if (!reparsed || *reparsed != *parsed) std::abort();
  if (hostlens::format_socket_address(*reparsed) != formatted) std::abort();
  return 0;
}
