// A state name is accepted exactly when its upper-case form is the name of
// the state it gives, and that name is accepted as the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/socket.h"
#include "src/unicode_upper.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using hostlens::TcpState;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string upper = hostlens::unicode_upper(text);
  const auto state = hostlens::tcp_state_from_name(text);
  if (state) {
    if (hostlens::tcp_state_name(*state) != upper) std::abort();
    if (hostlens::tcp_state_from_name(hostlens::tcp_state_name(*state)) != state) std::abort();
    return 0;
  }
  for (int number = 1; number <= 12; ++number) {
    if (hostlens::tcp_state_name(static_cast<TcpState>(number)) == upper) std::abort();
  }
  return 0;
}
