/*
 * Dumps the kernel's inet sockets that match a family, protocol and state mask over a
 * NETLINK_SOCK_DIAG socket. dump_inet_sockets sends one dump request with a fixed sequence number,
 * then receives batches into one buffer and hands each to decode_batch. decode_batch walks the
 * netlink headers, keeps only messages of that sequence, and turns SOCK_DIAG_BY_FAMILY payloads
 * into InetSocket records until NLMSG_DONE or an error message arrives. Any failure leaves the
 * dump with an errno and no sockets.
 */
#include "platform/linux/sock_diag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/linux/unique_fd.h"

namespace hostlens::platform::linux_host {
namespace {

constexpr std::size_t kAlignment = 4;
// Rounds up to a multiple of 4 by adding 3 and clearing the low two bits: 17 becomes 20, and 16
// stays 16.
constexpr std::size_t align(std::size_t length) {
  return (length + kAlignment - 1) & ~(kAlignment - 1);
}
constexpr std::size_t kHeaderLength = align(sizeof(nlmsghdr));

// The kernel fills at most about 32 KiB per dump message batch.
constexpr std::size_t kReceiveBufferSize = 32 * 1024;

struct DumpRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

// Reads the two bytes in the order they are stored, high byte first, so the conversion from
// network order does not depend on the host's byte order: bytes 0x1F 0x90 give 8080.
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

bool send_request(int netlink, const InetDiagRequest& request, std::uint32_t sequence) {
  DumpRequest message{};
  message.header.nlmsg_len = sizeof(message);
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.header.nlmsg_seq = sequence;
  message.body.sdiag_family = request.family;
  message.body.sdiag_protocol = request.protocol;
  message.body.idiag_states = request.states;

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    const ssize_t sent = ::sendto(netlink, &message, sizeof(message), 0,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel));
    if (sent == static_cast<ssize_t>(sizeof(message))) return true;
    if (sent < 0 && errno == EINTR) continue;
    // A short send sets no errno of its own, so EIO gives the caller an error to report.
    if (sent >= 0) errno = EIO;
    return false;
  }
}

enum class Batch { More, Done, Failed };

// Decodes one received batch of messages into sockets.
Batch decode_batch(const std::uint8_t* data, std::size_t length, std::uint32_t sequence,
                   std::vector<InetSocket>& sockets) {
  while (length >= kHeaderLength) {
    nlmsghdr header{};
    std::memcpy(&header, data, sizeof(header));
    // A length shorter than a header, or longer than the bytes still received, would make the walk
    // read outside the buffer, so the batch is refused as a protocol error.
    if (header.nlmsg_len < kHeaderLength || header.nlmsg_len > length) {
      errno = EPROTO;
      return Batch::Failed;
    }
    const std::uint8_t* payload = data + kHeaderLength;
    const std::size_t payload_length = header.nlmsg_len - kHeaderLength;
    // Messages that carry another sequence number are stepped over without being decoded.
    if (header.nlmsg_seq == sequence) {
      if (header.nlmsg_type == NLMSG_DONE) return Batch::Done;
      if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr failure{};
        // Copies only as much of the payload as is present, and the rest stays zero; an error
        // field of 0 or above maps to EPROTO.
        std::memcpy(&failure, payload, std::min(payload_length, sizeof(failure)));
        errno = failure.error < 0 ? -failure.error : EPROTO;
        return Batch::Failed;
      }
      if (header.nlmsg_type == SOCK_DIAG_BY_FAMILY && payload_length >= sizeof(inet_diag_msg)) {
        inet_diag_msg message{};
        std::memcpy(&message, payload, sizeof(message));
        sockets.push_back(decode_message(message));
      }
    }
    // Capping the step at the remaining length ends the loop when the last message's padding was
    // not received.
    const std::size_t step = std::min(align(header.nlmsg_len), length);
    data += step;
    length -= step;
  }
  return Batch::More;
}

}  // namespace

InetDump dump_inet_sockets(const InetDiagRequest& request) {
  InetDump dump;
  const UniqueFd netlink(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  constexpr std::uint32_t kSequence = 1;
  if (!netlink.valid() || !send_request(netlink.get(), request, kSequence)) {
    dump.error = errno;
    return dump;
  }
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  for (;;) {
    iovec chunk{buffer.data(), buffer.size()};
    msghdr received_message{};
    received_message.msg_iov = &chunk;
    received_message.msg_iovlen = 1;
    const ssize_t received = ::recvmsg(netlink.get(), &received_message, 0);
    if (received < 0 && errno == EINTR) continue;
    // MSG_TRUNC means a message larger than the buffer was cut short, so the rest of the dump
    // cannot be decoded.
    if (received <= 0 || (received_message.msg_flags & MSG_TRUNC) != 0) {
      // A read of zero bytes before NLMSG_DONE counts as EPROTO.
      dump.error = received < 0 ? errno : (received == 0 ? EPROTO : EMSGSIZE);
      break;
    }
    const Batch batch =
        decode_batch(buffer.data(), static_cast<std::size_t>(received), kSequence, dump.sockets);
    if (batch == Batch::Done) break;
    if (batch == Batch::Failed) {
      dump.error = errno;
      break;
    }
  }
  // Sockets decoded before a failure are dropped, so a caller gets either the whole list or none
  // of it.
  if (dump.error != 0) dump.sockets.clear();
  return dump;
}

}  // namespace hostlens::platform::linux_host
