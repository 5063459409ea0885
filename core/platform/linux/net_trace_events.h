// How the stand-in presents a kernel count as a trace event: the provider,
// opcode and version of the event, and the layout of its data, which the
// stand-in's event decoding describes.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

#include "platform/linux/readers/net_trace_record.h"
#include "platform/win/etw_types.h"

namespace hostlens::platform::linux_host {

// The data of every transfer event: "PID", then "size".
struct TransferEventData {
  std::uint32_t pid;
  std::uint32_t size;
};
static_assert(sizeof(TransferEventData) == 8);

inline constexpr win::UCHAR kTransferEventVersion = 2;

// Send and receive opcodes of the TCP/IP and UDP/IP providers.
inline constexpr win::UCHAR kSendIpv4 = 10;
inline constexpr win::UCHAR kReceiveIpv4 = 11;
inline constexpr win::UCHAR kSendIpv6 = 26;
inline constexpr win::UCHAR kReceiveIpv6 = 27;

inline win::UCHAR transfer_opcode(const net_trace_key& key) {
  const bool sent = key.direction == NET_TRACE_SEND;
  if (key.family == AF_INET6) return sent ? kSendIpv6 : kReceiveIpv6;
  return sent ? kSendIpv4 : kReceiveIpv4;
}

inline const win::GUID& transfer_provider(const net_trace_key& key) {
  return key.protocol == IPPROTO_TCP ? win::TcpIpGuid : win::UdpIpGuid;
}

inline bool is_transfer_event(const win::EVENT_HEADER& header) {
  const bool known_provider =
      header.ProviderId == win::TcpIpGuid || header.ProviderId == win::UdpIpGuid;
  const win::UCHAR opcode = header.EventDescriptor.Opcode;
  const bool transfer = opcode == kSendIpv4 || opcode == kReceiveIpv4 || opcode == kSendIpv6 ||
                        opcode == kReceiveIpv6;
  return known_provider && transfer && header.EventDescriptor.Version == kTransferEventVersion;
}

}  // namespace hostlens::platform::linux_host
