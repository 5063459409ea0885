// One event of the kernel's TCP/IP provider as the traffic handler sees it:
// its opcode and its named unsigned 32-bit properties.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace hostlens {

// Opcodes of the TCP/IP provider's data transfer events.
inline constexpr std::uint8_t kTcpSendIpv4 = 10;
inline constexpr std::uint8_t kTcpReceiveIpv4 = 11;
inline constexpr std::uint8_t kTcpSendIpv6 = 26;
inline constexpr std::uint8_t kTcpReceiveIpv6 = 27;

class NetworkEvent {
 public:
  virtual ~NetworkEvent() = default;
  virtual std::uint8_t opcode() const = 0;
  // The named property as an unsigned 32-bit value; nothing when the event
  // has no such property, it has another type or size, or it lies outside
  // the event's data.
  virtual std::optional<std::uint32_t> property_u32(std::string_view name) const = 0;
};

using NetworkEventHandler = std::function<void(const NetworkEvent&)>;

}  // namespace hostlens
