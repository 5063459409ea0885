// The BSD sockets as loopback_socket.cpp uses them, on Linux.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace hostlens::test_host::socket_api {

using Native = int;
using Length = socklen_t;
constexpr Native kNone = -1;

inline Native open(int family, int type) {
  return ::socket(family, type | SOCK_CLOEXEC, 0);
}

inline void close(Native socket) {
  ::close(socket);
}

inline bool send_all(Native socket, std::string_view bytes) {
  return ::send(socket, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
}

}  // namespace hostlens::test_host::socket_api
