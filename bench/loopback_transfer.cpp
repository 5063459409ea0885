// One loopback TCP bulk transfer, timed: a sender thread writes the total in
// writes of the given size, a receiver thread reads it all, over IPv4 or
// IPv6. Prints the throughput in bytes per second. Used by
// bench/network_trace.py.
//
//   hostlens_loopback_transfer <write bytes> <total bytes> [ipv4|ipv6]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

int fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <write bytes> <total bytes> [ipv4|ipv6]\n", argv[0]);
    return 2;
  }
  const std::size_t write_size = std::strtoull(argv[1], nullptr, 10);
  const std::size_t total = std::strtoull(argv[2], nullptr, 10);
  if (write_size == 0 || total == 0) return 2;
  const int family = argc == 4 && std::strcmp(argv[3], "ipv6") == 0 ? AF_INET6 : AF_INET;

  const int listener = ::socket(family, SOCK_STREAM, 0);
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(address);
    ipv6.sin6_family = AF_INET6;
    ipv6.sin6_addr = in6addr_loopback;
    length = sizeof(ipv6);
  } else {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(address);
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(ipv4);
  }
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::listen(listener, 1) != 0) {
    return fail("listen");
  }
  const int sender = ::socket(family, SOCK_STREAM, 0);
  if (::connect(sender, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    return fail("connect");
  }
  const int receiver = ::accept(listener, nullptr, nullptr);
  if (receiver < 0) return fail("accept");

  const auto start = std::chrono::steady_clock::now();
  std::thread reader([receiver, total] {
    std::vector<char> buffer(256 * 1024);
    std::size_t received = 0;
    while (received < total) {
      const ssize_t n = ::recv(receiver, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  const std::vector<char> payload(write_size, 'x');
  for (std::size_t sent = 0; sent < total;) {
    const ssize_t n = ::send(sender, payload.data(), std::min(write_size, total - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(sender, SHUT_WR);
  reader.join();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", static_cast<double>(total) / elapsed.count());
  ::close(sender);
  ::close(receiver);
  ::close(listener);
  return 0;
}
