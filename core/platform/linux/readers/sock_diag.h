// Dumps the kernel's socket tables through a NETLINK_SOCK_DIAG socket, the
// way the kernel itself reports them (never through /proc/net/*).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace hostlens::platform::linux_host {

// One socket of an inet_diag dump.
struct InetSocket {
  std::uint8_t family = 0;  // Linux AF_INET or AF_INET6
  std::uint8_t state = 0;   // Linux TCP state (TCP_ESTABLISHED ...)
  // Addresses in network order; an IPv4 address uses the first four bytes.
  std::array<std::uint8_t, 16> local_address{};
  std::array<std::uint8_t, 16> remote_address{};
  // Ports in host order.
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
  std::uint32_t interface = 0;
  // see: inet_diag.c: TIME_WAIT, request and orphaned sockets have no file, so inode 0
  std::uint64_t inode = 0;  // 0 for sockets no descriptor refers to
  std::uint32_t receive_queue = 0;
  std::uint32_t send_queue = 0;
  // Of the send queue, the bytes not yet sent; only from find_tcp_socket.
  std::uint32_t unsent_bytes = 0;
};

struct InetDiagRequest {
  std::uint8_t family = 0;     // Linux AF_INET or AF_INET6
  std::uint8_t protocol = 0;   // IPPROTO_TCP or IPPROTO_UDP
  std::uint32_t states = ~0u;  // bit n asks for sockets in Linux state n
};

// The TCP states the kernel dumps as connections and listeners:
// TCP_ESTABLISHED (1) to TCP_NEW_SYN_RECV (12).
constexpr std::uint32_t kTcpTableStates = 0x1FFEu;

struct InetDump {
  std::vector<InetSocket> sockets;
  int error = 0;  // the errno of a dump that could not be made
};

// Every socket of the family and protocol in the caller's network
// namespace whose state is asked for, in the kernel's order.
InetDump dump_inet_sockets(const InetDiagRequest& request);

struct TcpDumpByFamily {
  std::vector<InetSocket> ipv4;
  std::vector<InetSocket> ipv6;
  int error = 0;  // the errno of a dump that could not be made
};

// Every TCP socket of both families whose state is asked for, each family
// in the kernel's order: one walk of the kernel's tables where two family
// dumps walk them twice. It takes the older TCPDIAG_GETSOCK request, the one
// that asks for all families at once.
TcpDumpByFamily dump_tcp_sockets_of_both_families(std::uint32_t states);

// The four-tuple of a TCP socket; addresses in network order, ports in host
// order.
struct TcpSocketId {
  std::uint8_t family = 0;  // Linux AF_INET or AF_INET6
  std::array<std::uint8_t, 16> local_address{};
  std::array<std::uint8_t, 16> remote_address{};
  std::uint16_t local_port = 0;
  std::uint16_t remote_port = 0;
};

struct TcpLookup {
  std::optional<InetSocket> socket;
  int error = 0;  // ENOENT when there is no such socket
};

// The one TCP socket with this four-tuple (a connection, or a listener when
// the remote half is zero), with its queue figures.
TcpLookup find_tcp_socket(const TcpSocketId& id);

}  // namespace hostlens::platform::linux_host
