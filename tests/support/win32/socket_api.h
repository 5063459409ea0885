// The BSD sockets as loopback_socket.cpp uses them, from Winsock, which is
// started once for the whole program. Includes the Windows SDK: include
// it last.
#pragma once

#include <string_view>

#include "platform/win32/windows_sdk.h"

namespace hostlens::test_host::socket_api {

using Native = SOCKET;
using Length = int;
constexpr Native kNone = INVALID_SOCKET;

inline Native open(int family, int type) {
  static const bool started = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started ? ::socket(family, type, 0) : kNone;
}

inline void close(Native socket) {
  ::closesocket(socket);
}

inline bool send_all(Native socket, std::string_view bytes) {
  return ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0) ==
         static_cast<int>(bytes.size());
}

}  // namespace hostlens::test_host::socket_api
