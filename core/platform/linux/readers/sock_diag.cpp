#include "platform/linux/readers/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {
namespace {

constexpr std::size_t kAlignment = 4;
constexpr std::size_t align(std::size_t length) {
  return (length + kAlignment - 1) & ~(kAlignment - 1);
}
constexpr std::size_t kHeaderLength = align(sizeof(nlmsghdr));

// The kernel fills at most about 32 KiB per dump message batch.
// see: net/netlink/af_netlink.c netlink_recvmsg(): dumps fill SKB_WITH_OVERHEAD(32768) at most
constexpr std::size_t kReceiveBufferSize = std::size_t{32} * 1024;

struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// The older request, which takes the sockets of both families at once.
// see: net/ipv4/inet_diag.c inet_diag_dump_compat(): it dumps with sdiag_family AF_UNSPEC
struct BothFamiliesDumpRequest {
  nlmsghdr header;
  inet_diag_req body;
};

std::uint16_t host_port(__be16 network_port) {
  std::array<std::uint8_t, 2> bytes{};
  std::memcpy(bytes.data(), &network_port, bytes.size());
  return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

InetSocket decode_message(const inet_diag_msg& message) {
  InetSocket socket;
  socket.family = message.idiag_family;
  socket.state = message.idiag_state;
  std::memcpy(socket.local_address.data(), message.id.idiag_src, socket.local_address.size());
  std::memcpy(socket.remote_address.data(), message.id.idiag_dst, socket.remote_address.size());
  socket.local_port = host_port(message.id.idiag_sport);
  socket.remote_port = host_port(message.id.idiag_dport);
  socket.interface = message.id.idiag_if;
  socket.inode = message.idiag_inode;
  socket.receive_queue = message.idiag_rqueue;
  socket.send_queue = message.idiag_wqueue;
  return socket;
}

DumpRequest dump_request(const InetDiagRequest& request, std::uint32_t sequence) {
  DumpRequest message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = sequence;
  message.body.sdiag_family = request.family;
  message.body.sdiag_protocol = request.protocol;
  message.body.idiag_states = request.states;
  return message;
}

__be16 network_port(std::uint16_t port) {
  const std::array<std::uint8_t, 2> bytes = {static_cast<std::uint8_t>(port >> 8),
                                             static_cast<std::uint8_t>(port & 0xFF)};
  __be16 word = 0;
  std::memcpy(&word, bytes.data(), sizeof(word));
  return word;
}

BothFamiliesDumpRequest tcp_dump_request(std::uint32_t states, std::uint32_t sequence) {
  BothFamiliesDumpRequest message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = TCPDIAG_GETSOCK;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = sequence;
  message.body.idiag_states = states;
  return message;
}

// A request for one socket, named by its four-tuple, with its TCP details.
DumpRequest lookup_request(const TcpSocketId& id, std::uint32_t sequence) {
  DumpRequest message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.header.nlmsg_seq = sequence;
  message.body.sdiag_family = id.family;
  message.body.sdiag_protocol = IPPROTO_TCP;
  // see: inet_diag.c inet_sk_diag_fill(): idiag_ext bit N - 1 asks for attribute N
  message.body.idiag_ext = 1u << (INET_DIAG_INFO - 1);
  message.body.idiag_states = ~0u;
  message.body.id.idiag_sport = network_port(id.local_port);
  message.body.id.idiag_dport = network_port(id.remote_port);
  std::memcpy(message.body.id.idiag_src, id.local_address.data(), id.local_address.size());
  std::memcpy(message.body.id.idiag_dst, id.remote_address.data(), id.remote_address.size());
  // see: net/core/sock_diag.c sock_diag_check_cookie(): INET_DIAG_NOCOOKIE skips the check
  message.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return message;
}

template <class Request>
bool send_request(int netlink, const Request& message) {
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    const ssize_t sent = ::sendto(netlink, &message, sizeof(message), 0,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    if (sent == static_cast<ssize_t>(sizeof(message))) return true;
    if (sent < 0 && errno == EINTR) continue;
    if (sent >= 0) errno = EIO;
    return false;
  }
}

// The unsent bytes of the INET_DIAG_INFO attribute, when the kernel sent it.
// see: struct tcp_info grows with the kernel; tcpi_notsent_bytes since 4.6
void read_attributes(const std::uint8_t* data, std::size_t length, InetSocket& socket) {
  while (length >= sizeof(rtattr)) {
    rtattr attribute{};
    std::memcpy(&attribute, data, sizeof(attribute));
    if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > length) return;
    const std::size_t value_length = attribute.rta_len - align(sizeof(rtattr));
    const std::uint8_t* value = data + align(sizeof(rtattr));
    constexpr std::size_t kUnsentEnd =
        offsetof(tcp_info, tcpi_notsent_bytes) + sizeof(tcp_info::tcpi_notsent_bytes);
    if (attribute.rta_type == INET_DIAG_INFO && value_length >= kUnsentEnd) {
      std::memcpy(&socket.unsent_bytes, value + offsetof(tcp_info, tcpi_notsent_bytes),
                  sizeof(socket.unsent_bytes));
    }
    const std::size_t step = std::min(align(attribute.rta_len), length);
    data += step;
    length -= step;
  }
}

enum class Batch { More, Done, Failed };

// Decodes one received batch of messages and hands each socket to keep;
// the sockets come in messages of the request's own type.
// see: net/ipv4/inet_diag.c: each answer repeats the request's nlmsg_type (unlh->nlmsg_type)
template <class Keep>
Batch decode_batch(const std::uint8_t* data, std::size_t length, const nlmsghdr& request,
                   Keep& keep) {
  while (length >= kHeaderLength) {
    nlmsghdr header{};
    std::memcpy(&header, data, sizeof(header));
    if (header.nlmsg_len < kHeaderLength || header.nlmsg_len > length) {
      errno = EPROTO;
      return Batch::Failed;
    }
    const std::uint8_t* payload = data + kHeaderLength;
    const std::size_t payload_length = header.nlmsg_len - kHeaderLength;
    if (header.nlmsg_seq == request.nlmsg_seq) {
      if (header.nlmsg_type == NLMSG_DONE) return Batch::Done;
      if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr failure{};
        std::memcpy(&failure, payload, std::min(payload_length, sizeof(failure)));
        errno = failure.error < 0 ? -failure.error : EPROTO;
        return Batch::Failed;
      }
      if (header.nlmsg_type == request.nlmsg_type && payload_length >= sizeof(inet_diag_msg)) {
        inet_diag_msg message{};
        std::memcpy(&message, payload, sizeof(message));
        InetSocket socket = decode_message(message);
        const std::size_t attributes = align(sizeof(inet_diag_msg));
        if (payload_length > attributes) {
          read_attributes(payload + attributes, payload_length - attributes, socket);
        }
        keep(socket);
        // see: inet_diag_dump_one_icsk(): a lookup's one answer has no NLM_F_MULTI, no NLMSG_DONE
        if ((header.nlmsg_flags & NLM_F_MULTI) == 0) return Batch::Done;
      }
    }
    const std::size_t step = std::min(align(header.nlmsg_len), length);
    data += step;
    length -= step;
  }
  return Batch::More;
}

}  // namespace

namespace {

// Sends the request and hands each socket of the answer to keep; the errno
// of a failed exchange, or 0.
template <class Request, class Keep>
int exchange(const Request& request, Keep&& keep) {
  const UniqueFd netlink(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!netlink.valid() || !send_request(netlink.get(), request)) return errno;
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  for (;;) {
    iovec chunk{buffer.data(), buffer.size()};
    msghdr received_message{};
    received_message.msg_iov = &chunk;
    received_message.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(netlink.get(), &received_message, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0 || (received_message.msg_flags & MSG_TRUNC) != 0) {
      return received < 0 ? errno : (received == 0 ? EPROTO : EMSGSIZE);
    }
    const Batch batch =
        decode_batch(buffer.data(), static_cast<std::size_t>(received), request.header, keep);
    if (batch == Batch::Done) return 0;
    if (batch == Batch::Failed) return errno;
  }
}

}  // namespace

InetDump dump_inet_sockets(const InetDiagRequest& request) {
  InetDump dump;
  dump.error = exchange(dump_request(request, 1),
                        [&](const InetSocket& socket) { dump.sockets.push_back(socket); });
  if (dump.error != 0) dump.sockets.clear();
  return dump;
}

TcpDumpByFamily dump_tcp_sockets_of_both_families(std::uint32_t states) {
  TcpDumpByFamily dump;
  dump.error = exchange(tcp_dump_request(states, 1), [&](const InetSocket& socket) {
    (socket.family == AF_INET6 ? dump.ipv6 : dump.ipv4).push_back(socket);
  });
  if (dump.error != 0) dump = TcpDumpByFamily{{}, {}, dump.error};
  return dump;
}

TcpLookup find_tcp_socket(const TcpSocketId& id) {
  TcpLookup lookup;
  std::vector<InetSocket> sockets;
  lookup.error =
      exchange(lookup_request(id, 1), [&](const InetSocket& socket) { sockets.push_back(socket); });
  if (lookup.error == 0 && sockets.empty()) lookup.error = ENOENT;
  if (lookup.error == 0) lookup.socket = sockets.front();
  return lookup;
}

}  // namespace hostlens::platform::linux_host
