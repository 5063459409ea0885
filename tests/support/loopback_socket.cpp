// Loopback sockets over the BSD socket calls both hosts have; socket_api.h
// of each host supplies what differs.
#include <stdexcept>
#include <string>
#include <utility>

#include "support/test_host.h"

// Last: on Windows it includes the SDK, whose macros hide our own names.
#include "socket_api.h"

namespace hostlens::test_host {
namespace {

using socket_api::Native;

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " failed");
}

Native native(std::intptr_t value) {
  return static_cast<Native>(value);
}

int family_code(Family family) {
  return family == Family::V4 ? AF_INET : AF_INET6;
}

sockaddr_storage loopback(Family family, std::uint16_t port, socket_api::Length& length) {
  sockaddr_storage address{};
  if (family == Family::V4) {
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(port);
    length = sizeof(in);
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    in6.sin6_port = htons(port);
    length = sizeof(in6);
  }
  return address;
}

Native bound_socket(Family family, int type) {
  const Native socket = socket_api::open(family_code(family), type);
  socket_api::Length length = 0;
  const sockaddr_storage address = loopback(family, 0, length);
  if (socket == socket_api::kNone ||
      ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    fail("bind");
  }
  return socket;
}

}  // namespace

LoopbackSocket LoopbackSocket::tcp_listener(Family family) {
  const Native socket = bound_socket(family, SOCK_STREAM);
  if (::listen(socket, 4) != 0) fail("listen");
  return LoopbackSocket(static_cast<std::intptr_t>(socket), family);
}

LoopbackSocket LoopbackSocket::udp(Family family) {
  return LoopbackSocket(static_cast<std::intptr_t>(bound_socket(family, SOCK_DGRAM)), family);
}

LoopbackSocket::LoopbackSocket(std::intptr_t native, Family family)
    : native_(native), family_(family) {}

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : native_(std::exchange(other.native_, static_cast<std::intptr_t>(socket_api::kNone))),
      family_(other.family_) {}

LoopbackSocket::~LoopbackSocket() {
  if (native(native_) != socket_api::kNone) socket_api::close(native(native_));
}

std::uint16_t LoopbackSocket::port() const {
  sockaddr_storage address{};
  socket_api::Length length = sizeof(address);
  if (::getsockname(native(native_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    fail("getsockname");
  }
  return ntohs(family_ == Family::V4 ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                     : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
}

void LoopbackSocket::send(std::string_view bytes) const {
  if (!socket_api::send_all(native(native_), bytes)) fail("send");
}

std::pair<LoopbackSocket, LoopbackSocket> LoopbackSocket::connect() const {
  const Native client = socket_api::open(family_code(family_), SOCK_STREAM);
  socket_api::Length length = 0;
  const sockaddr_storage address = loopback(family_, port(), length);
  if (client == socket_api::kNone ||
      ::connect(client, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    fail("connect");
  }
  LoopbackSocket connected(static_cast<std::intptr_t>(client), family_);
  const Native accepted = ::accept(native(native_), nullptr, nullptr);
  if (accepted == socket_api::kNone) fail("accept");
  return {std::move(connected), LoopbackSocket(static_cast<std::intptr_t>(accepted), family_)};
}

}  // namespace hostlens::test_host
