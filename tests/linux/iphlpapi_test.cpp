// The Linux stand-in for the socket tables, on the real host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hostlens/socket_table.h"
#include "platform/linux/iphlpapi_linux.h"
#include "platform/linux/readers/socket_owners.h"
#include "platform/linux/readers/unique_fd.h"

namespace hostlens {
namespace {

using platform::linux_host::LinuxIpHelper;
using platform::linux_host::UniqueFd;

// A TCP listener on 127.0.0.1 and the port it got.
std::pair<UniqueFd, std::uint16_t> listen_on_loopback() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (!fd.valid() || ::bind(fd.get(), generic, length) != 0 || ::listen(fd.get(), 1) != 0 ||
      ::getsockname(fd.get(), generic, &length) != 0) {
    ADD_FAILURE() << "cannot open a loopback listener";
  }
  return {std::move(fd), ntohs(address.sin_port)};
}

std::optional<win::MIB_TCPROW_OWNER_PID> row_on_port(std::span<const std::byte> table,
                                                     std::uint16_t port) {
  for (const auto& row : table_rows<win::MIB_TCPROW_OWNER_PID>(table)) {
    if (port_from_word(row.dwLocalPort) == port) return row;
  }
  return std::nullopt;
}

TEST(LinuxIpHelper, FillsFromTheSnapshotOfTheSizeQuery) {
  LinuxIpHelper api;
  const auto [first, first_port] = listen_on_loopback();

  win::DWORD size = 0;
  ASSERT_EQ(api.GetExtendedTcpTable(nullptr, &size, win::FALSE, win::kAfInet,
                                    win::TCP_TABLE_OWNER_PID_ALL, 0),
            win::ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GE(size, win::kTableRowsOffset + sizeof(win::MIB_TCPROW_OWNER_PID));

  const auto [second, second_port] = listen_on_loopback();  // opened between the two calls
  std::vector<std::byte> table(size);
  ASSERT_EQ(api.GetExtendedTcpTable(table.data(), &size, win::FALSE, win::kAfInet,
                                    win::TCP_TABLE_OWNER_PID_ALL, 0),
            win::NO_ERROR);
  const auto row = row_on_port(table, first_port);
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->dwState, win::MIB_TCP_STATE_LISTEN);
  EXPECT_EQ(row->dwOwningPid, static_cast<win::DWORD>(::getpid()));
  EXPECT_EQ(decode_row(*row).local_addr,
            SocketAddress(SocketAddressV4{{127, 0, 0, 1}, first_port}));
  EXPECT_FALSE(row_on_port(table, second_port).has_value());

  EXPECT_TRUE(row_on_port(read_ip_table(api, IpTable::Tcp, win::kAfInet), second_port));
}

TEST(LinuxIpHelper, HasOnlyTheOwnerPidLayouts) {
  LinuxIpHelper api;
  win::DWORD size = 0;
  EXPECT_EQ(api.GetExtendedTcpTable(nullptr, &size, win::FALSE, win::kAfInet,
                                    win::TCP_TABLE_BASIC_ALL, 0),
            win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(api.GetExtendedUdpTable(nullptr, &size, win::FALSE, win::kAfInet6,
                                    win::UDP_TABLE_OWNER_MODULE, 0),
            win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(size, 0u);
}

TEST(FindSocketOwners, FindsTheHolderOfEachAskedInode) {
  const auto [listener, port] = listen_on_loopback();
  struct stat status {};
  ASSERT_EQ(::fstat(listener.get(), &status), 0);
  const std::vector<std::uint64_t> inodes = {status.st_ino, 1, 0};
  const auto owners = platform::linux_host::find_socket_owners(inodes);
  EXPECT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners.at(status.st_ino), static_cast<std::uint32_t>(::getpid()));
}

TEST(SocketInodeOfLink, ReadsOnlySocketLinks) {
  using platform::linux_host::socket_inode_of_link;
  EXPECT_EQ(socket_inode_of_link("socket:[12345]"), 12345u);
  for (const char* link : {"socket:[]", "socket:[12a]", "socket:[1", "pipe:[12345]", "/dev/null",
                           "socket:[-1]", "anon_inode:[eventfd]"}) {
    EXPECT_FALSE(socket_inode_of_link(link)) << link;
  }
}

}  // namespace
}  // namespace hostlens
