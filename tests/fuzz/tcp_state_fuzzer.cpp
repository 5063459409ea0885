// A text is accepted as a state only when that state's name is accepted as
// the same state; an ASCII text is accepted exactly when its letters
// upper-cased make the name of the state it gives.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hostlens::TcpState;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = hostlens::tcp_state_from_name(text);
  if (state && hostlens::tcp_state_from_name(hostlens::tcp_state_name(*state)) != state) {
    std::abort();
  }

  std::string upper;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return 0;
    upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (state) {
    if (hostlens::tcp_state_name(*state) != upper) std::abort();
    return 0;
  }
  for (int number = 1; number <= 12; ++number) {
    if (hostlens::tcp_state_name(static_cast<TcpState>(number)) == upper) std::abort();
  }
  return 0;
}
