// The Linux stand-in for the socket tables, on the real host.
#include "platform/host/iphlpapi.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/readers/socket_owners.h"
#include "platform/linux/readers/unique_fd.h"
#include "platform/linux/socket_owner_search.h"
#include "src/socket.h"
#include "src/socket_table.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

using platform::HostIpHelper;
using platform::OwnerSearch;
using platform::linux_host::IteratedSocketOwners;
using platform::linux_host::loaded_socket_owner_iterator;
using platform::linux_host::ProcessSocketOwners;
using platform::linux_host::socket_owner_iterator_after_load;
using platform::linux_host::socket_owner_passes_on_this_thread;
using platform::linux_host::SocketOwnerIterator;
using platform::linux_host::SocketOwners;
using platform::linux_host::SocketOwnerScan;
using platform::linux_host::UniqueFd;

// A socket of the type bound to the loopback address of the family, and
// listening when it is a TCP socket, with the port it got.
std::pair<UniqueFd, std::uint16_t> on_loopback(int family, int type) {
  UniqueFd fd(::socket(family, type | SOCK_CLOEXEC, 0));
  sockaddr_storage storage{};
  socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  auto* generic = reinterpret_cast<sockaddr*>(&storage);
  auto* ipv4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (family == AF_INET6) {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_addr = in6addr_loopback;
  } else {
    ipv4->sin_family = AF_INET;
    ipv4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  if (!fd.valid() || ::bind(fd.get(), generic, length) != 0 ||
      (type == SOCK_STREAM && ::listen(fd.get(), 1) != 0) ||
      ::getsockname(fd.get(), generic, &length) != 0) {
    ADD_FAILURE() << "cannot open a loopback socket";
  }
  return {std::move(fd), ntohs(family == AF_INET6 ? ipv6->sin6_port : ipv4->sin_port)};
}

// A TCP listener on 127.0.0.1 and the port it got.
std::pair<UniqueFd, std::uint16_t> listen_on_loopback() {
  return on_loopback(AF_INET, SOCK_STREAM);
}

std::uint64_t inode_of(const UniqueFd& fd) {
  struct stat status {};
  EXPECT_EQ(::fstat(fd.get(), &status), 0);
  return status.st_ino;
}

std::optional<win::MIB_TCPROW_OWNER_PID> row_on_port(std::span<const std::byte> table,
                                                     std::uint16_t port) {
  for (const auto& row : table_rows<win::MIB_TCPROW_OWNER_PID>(table)) {
    if (port_from_word(row.dwLocalPort) == port) return row;
  }
  return std::nullopt;
}

TEST(LinuxIpHelper, FillsFromTheSnapshotOfTheSizeQuery) {
  HostIpHelper api;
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

  EXPECT_TRUE(row_on_port(read_ip_table(api, IpTable::Tcp, win::kAfInet).value(), second_port));
}

TEST(LinuxIpHelper, HasOnlyTheLayoutsTheCoreReads) {
  HostIpHelper api;
  win::DWORD size = 0;
  // Windows has IPv4 basic rows, which the owner-less summary reads, but
  // refuses them for IPv6 just as the stand-in does.
  EXPECT_EQ(api.GetExtendedTcpTable(nullptr, &size, win::FALSE, win::kAfInet6,
                                    win::TCP_TABLE_BASIC_ALL, 0),
            win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(api.GetExtendedUdpTable(nullptr, &size, win::FALSE, win::kAfInet6,
                                    win::UDP_TABLE_OWNER_MODULE, 0),
            win::ERROR_NOT_SUPPORTED);
  EXPECT_EQ(size, 0u);
}

// Inside a bracket the two TCP tables come from one dump of both families.
TEST(LinuxIpHelper, MakesOnePassOverTheOwnersPerBracketedQuery) {
  HostIpHelper api(OwnerSearch::ProcPass);
  const auto [listener, port] = listen_on_loopback();
  const auto [listener6, port6] = on_loopback(AF_INET6, SOCK_STREAM);
  const auto [udp6, udp6_port] = on_loopback(AF_INET6, SOCK_DGRAM);

  std::uint64_t before = socket_owner_passes_on_this_thread();
  const auto groups = connections_by_state(api);
  EXPECT_EQ(socket_owner_passes_on_this_thread() - before, 1u);
  ASSERT_TRUE(groups.ok());
  const auto self = static_cast<std::uint32_t>(::getpid());
  const auto ours = [&](std::uint16_t wanted) {
    return first_connection_where(groups.value(), [&](const SocketConnection& connection) {
      return port_of(connection.local_addr) == wanted;
    });
  };
  const std::vector<std::tuple<std::uint16_t, SocketProtocol>> expected = {
      {port, SocketProtocol::Tcp},
      {port6, SocketProtocol::Tcp6},
      {udp6_port, SocketProtocol::Udp6}};
  for (const auto& [wanted, protocol] : expected) {
    const SocketConnection* connection = ours(wanted);
    ASSERT_NE(connection, nullptr) << wanted;
    EXPECT_EQ(connection->protocol, protocol);
    EXPECT_EQ(connection->pid, self);
  }

  before = socket_owner_passes_on_this_thread();
  ASSERT_TRUE(socket_state_summary(api).ok());
  EXPECT_EQ(socket_owner_passes_on_this_thread(), before);
  (void)read_ip_table(api, IpTable::Tcp, win::kAfInet);
  (void)read_ip_table(api, IpTable::Udp, win::kAfInet6);
  EXPECT_EQ(socket_owner_passes_on_this_thread() - before, 2u);  // one per table unbracketed
}

// Every read of a table inside one bracket is built from one reading of
// it, with or without owners; the next bracket reads afresh.
TEST(LinuxIpHelper, ReadsEachTableOncePerBracket) {
  HostIpHelper api;
  const auto [first, first_port] = listen_on_loopback();
  const auto [udp, udp_port] = on_loopback(AF_INET6, SOCK_DGRAM);
  std::optional<platform::TableQueryScope> bracket(std::in_place, api);
  const auto has_tcp = [&](std::uint16_t port) {
    return row_on_port(read_ip_table(api, IpTable::Tcp, win::kAfInet).value(), port).has_value();
  };
  const auto has_udp6 = [&](std::uint16_t port) {
    const auto table = read_ip_table(api, IpTable::Udp, win::kAfInet6);
    for (const auto& row : table_rows<win::MIB_UDP6ROW_OWNER_PID>(table.value())) {
      if (port_from_word(row.dwLocalPort) == port) return true;
    }
    return false;
  };
  ASSERT_TRUE(socket_state_summary(api).ok());  // the first reading, without owners
  ASSERT_TRUE(has_tcp(first_port));
  ASSERT_TRUE(has_udp6(udp_port));

  const auto [second, second_port] = listen_on_loopback();
  const auto [udp_too, udp_too_port] = on_loopback(AF_INET6, SOCK_DGRAM);
  EXPECT_FALSE(has_tcp(second_port));
  EXPECT_FALSE(has_udp6(udp_too_port));
  bracket.reset();
  EXPECT_TRUE(has_tcp(second_port));
  EXPECT_TRUE(has_udp6(udp_too_port));
}

TEST(LinuxIpHelper, TablesWithoutOwnersHoldTheSameRows) {
  HostIpHelper api;
  const auto [listener, port] = listen_on_loopback();
  const auto [udp4, udp4_port] = on_loopback(AF_INET, SOCK_DGRAM);
  const auto [udp6, udp6_port] = on_loopback(AF_INET6, SOCK_DGRAM);
  const auto [listener6, port6] = on_loopback(AF_INET6, SOCK_STREAM);

  const auto find = [](const auto& rows, std::uint16_t wanted) {
    return std::count_if(rows.begin(), rows.end(), [&](const auto& row) {
      return port_from_word(row.dwLocalPort) == wanted;
    });
  };
  const auto tcp4 =
      table_rows<win::MIB_TCPROW>(read_ip_table(api, IpTable::TcpBasic, win::kAfInet).value());
  const auto tcp6 =
      table_rows<win::MIB_TCP6ROW>(read_ip_table(api, IpTable::TcpBasic, win::kAfInet6).value());
  const auto all_udp4 =
      table_rows<win::MIB_UDPROW>(read_ip_table(api, IpTable::UdpBasic, win::kAfInet).value());
  const auto all_udp6 =
      table_rows<win::MIB_UDP6ROW>(read_ip_table(api, IpTable::UdpBasic, win::kAfInet6).value());
  EXPECT_EQ(find(tcp4, port), 1);
  EXPECT_EQ(find(tcp6, port6), 1);
  EXPECT_EQ(find(all_udp4, udp4_port), 1);
  EXPECT_EQ(find(all_udp6, udp6_port), 1);
  for (const auto& row : tcp6) {
    if (port_from_word(row.dwLocalPort) != port6) continue;
    EXPECT_EQ(row.State, win::MIB_TCP_STATE_LISTEN);
    EXPECT_EQ(row.LocalAddr[15], 1);  // ::1
  }
  for (const auto& row : all_udp6) {
    if (port_from_word(row.dwLocalPort) == udp6_port) {
      EXPECT_EQ(row.dwLocalAddr[15], 1);
    }
  }

  const auto summary = socket_state_summary(api);
  ASSERT_TRUE(summary.ok());
  EXPECT_GE(summary.value().listen, 2u);
  EXPECT_GE(summary.value().total, 4u);
}

// The pass reads processes in pid order and stops once the asked sockets are
// found; a later question goes on from there. A forked child holds one
// socket that its parent shares and one that only the child keeps.
TEST(SocketOwnerScan, GivesTheLowestPidAndReadsOnlyAsFarAsAsked) {
  const auto [shared, shared_port] = on_loopback(AF_INET, SOCK_DGRAM);
  auto [childs, childs_port] = on_loopback(AF_INET, SOCK_DGRAM);
  const std::uint64_t shared_inode = inode_of(shared);
  const std::uint64_t childs_inode = inode_of(childs);
  std::array<int, 2> pipe_ends{};
  ASSERT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[1]);
    char byte = 0;
    (void)::read(pipe_ends[0], &byte, 1);  // until the parent closes its end
    ::_exit(0);
  }
  ::close(pipe_ends[0]);
  UniqueFd release_child(pipe_ends[1]);
  childs.reset();
  if (child < ::getpid()) GTEST_SKIP() << "pid numbers wrapped around";

  const std::uint64_t before = socket_owner_passes_on_this_thread();
  SocketOwnerScan scan;
  EXPECT_EQ(scan.look_for(std::vector<std::uint64_t>{shared_inode}), 0);
  EXPECT_EQ(scan.owner_of(shared_inode), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(scan.owner_of(childs_inode), 0u);  // the child was not read yet
  EXPECT_EQ(scan.look_for(std::vector<std::uint64_t>{childs_inode, 0}), 0);
  EXPECT_EQ(scan.owner_of(childs_inode), static_cast<std::uint32_t>(child));
  EXPECT_EQ(scan.owner_of(shared_inode), static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(socket_owner_passes_on_this_thread() - before, 1u);

  release_child.reset();
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
}

// A forked child that holds what its parent held at the fork, until it is
// released.
class HoldingChild {
 public:
  HoldingChild() {
    std::array<int, 2> pipe_ends{};
    EXPECT_EQ(::pipe2(pipe_ends.data(), O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_ends[1]);
      char byte = 0;
      (void)::read(pipe_ends[0], &byte, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(pipe_ends[0]);
    release_ = UniqueFd(pipe_ends[1]);
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;
  ~HoldingChild() {
    release_.reset();
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }

 private:
  pid_t pid_;
  UniqueFd release_;
};

// The inodes of the sockets each process holds, as a search finds their
// owners.
std::map<std::uint64_t, std::uint32_t> owners_found(SocketOwners& owners,
                                                    const std::vector<std::uint64_t>& inodes) {
  EXPECT_EQ(owners.look_for(inodes), 0);
  std::map<std::uint64_t, std::uint32_t> found;
  for (const std::uint64_t inode : inodes) found[inode] = owners.owner_of(inode);
  return found;
}

// This process and a child it forked share one socket; the child keeps one
// of its own, and a thread of this process that unshared its descriptor
// table holds one that /proc/<pid>/fd does not show. Every search finds
// the same owners: the lower pid for the shared socket, none for the
// thread's.
TEST(SocketOwnerSearches, AgreeOnTheLowestPidOfEachSocket) {
  const auto [shared, shared_port] = on_loopback(AF_INET, SOCK_STREAM);
  auto [childs, childs_port] = on_loopback(AF_INET6, SOCK_DGRAM);
  const std::uint64_t shared_inode = inode_of(shared);
  const std::uint64_t childs_inode = inode_of(childs);
  const HoldingChild child;
  childs.reset();
  if (child.pid() < static_cast<std::uint32_t>(::getpid())) GTEST_SKIP() << "pids wrapped";

  std::uint64_t threads_inode = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  bool done = false;
  std::thread unshared([&] {
    EXPECT_EQ(::unshare(CLONE_FILES), 0);
    const auto [socket, port] = on_loopback(AF_INET, SOCK_DGRAM);
    std::unique_lock lock(mutex);
    threads_inode = inode_of(socket);
    opened = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return opened; });
  }
  const std::vector<std::uint64_t> inodes = {shared_inode, childs_inode, threads_inode};
  const auto self = static_cast<std::uint32_t>(::getpid());
  const std::map<std::uint64_t, std::uint32_t> expected = {
      {shared_inode, self}, {childs_inode, child.pid()}, {threads_inode, 0}};

  SocketOwnerScan scan;
  EXPECT_EQ(owners_found(scan, inodes), expected);
  ProcessSocketOwners of_child(child.pid());
  EXPECT_EQ(owners_found(of_child, inodes), expected);
  ProcessSocketOwners of_self(self);
  EXPECT_EQ(owners_found(of_self, inodes),
            (std::map<std::uint64_t, std::uint32_t>{
                {shared_inode, self}, {childs_inode, 0}, {threads_inode, 0}}));
  if (const SocketOwnerIterator* iterator = socket_owner_iterator_after_load()) {
    std::vector<socket_owner_record> records;
    ASSERT_EQ(iterator->read(records), 0);
    IteratedSocketOwners iterated(records);
    EXPECT_EQ(owners_found(iterated, inodes), expected);
    const auto shared_records = std::count_if(records.begin(), records.end(),
                                              [&](auto& r) { return r.inode == shared_inode; });
    EXPECT_EQ(shared_records, 2);  // one descriptor in each process
  }
  {
    const std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  unshared.join();
}

// A bracket about one process holds that process's rows alone, whichever
// way the owners are found.
TEST(LinuxIpHelper, ABracketAboutOneProcessHoldsItsRowsAlone) {
  const HoldingChild socketless;
  const auto [shared, shared_port] = on_loopback(AF_INET, SOCK_STREAM);
  auto [childs, childs_port] = on_loopback(AF_INET, SOCK_STREAM);
  const HoldingChild child;
  childs.reset();
  if (child.pid() < static_cast<std::uint32_t>(::getpid())) GTEST_SKIP() << "pids wrapped";
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::promise<std::uint32_t> thread_started;
  std::promise<void> thread_may_end;
  std::thread thread([&] {
    thread_started.set_value(static_cast<std::uint32_t>(::gettid()));
    thread_may_end.get_future().wait();
  });
  const std::uint32_t thread_id = thread_started.get_future().get();
  for (const OwnerSearch search : {OwnerSearch::Fastest, OwnerSearch::ProcPass}) {
    HostIpHelper api(search);
    const auto ports_of = [&](std::uint32_t pid) {
      const platform::TableQueryScope about(api, pid);
      const auto table = read_ip_table(api, IpTable::Tcp, win::kAfInet);
      std::set<std::uint16_t> ports;
      for (const auto& row : table_rows<win::MIB_TCPROW_OWNER_PID>(table.value())) {
        EXPECT_EQ(row.dwOwningPid, pid);
        ports.insert(port_from_word(row.dwLocalPort));
      }
      return ports;
    };
    EXPECT_EQ(ports_of(child.pid()), std::set<std::uint16_t>{childs_port});
    const auto own = ports_of(self);
    EXPECT_TRUE(own.contains(shared_port));
    EXPECT_FALSE(own.contains(childs_port));
    // Another thread of this process owns nothing, though /proc/<tid>/fd
    // shows the sockets it shares; nor does a process without sockets.
    EXPECT_TRUE(ports_of(thread_id).empty());
    EXPECT_TRUE(ports_of(socketless.pid()).empty());
    EXPECT_EQ(connection_by_pid(api, child.pid()).value()->local_addr,
              SocketAddress(SocketAddressV4{{127, 0, 0, 1}, childs_port}));
  }
  thread_may_end.set_value();
  thread.join();
}

// Once the iterator has loaded, the owners come from one read of it, with
// no pass over /proc.
TEST(LinuxIpHelper, FindsOwnersWithTheIteratorWhereItLoads) {
  if (socket_owner_iterator_after_load() == nullptr) {
    GTEST_SKIP() << "this process may not load the socket owner iterator";
  }
  HostIpHelper api;
  const auto [listener6, port6] = on_loopback(AF_INET6, SOCK_STREAM);
  const std::uint64_t before = socket_owner_passes_on_this_thread();
  const auto found = connection_by_local_addr(api, SocketAddressV6{{}, port6, 0, 0});
  const auto groups = connections_by_state(api);
  EXPECT_EQ(socket_owner_passes_on_this_thread(), before);
  ASSERT_TRUE(groups.ok());
  const std::uint16_t port = port6;  // a lambda cannot capture a structured binding in C++20
  const SocketConnection* listener = first_connection_where(
      groups.value(), [&](const SocketConnection& c) { return port_of(c.local_addr) == port; });
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(listener->pid, static_cast<std::uint32_t>(::getpid()));
}

// Takes every descriptor the process may still open, but `spare`, until it
// ends.
class DescriptorsUsedUp {
 public:
  explicit DescriptorsUsedUp(int spare) {
    for (;;) {
      UniqueFd taken(::fcntl(0, F_DUPFD_CLOEXEC, 0));
      if (!taken.valid()) break;
      taken_.push_back(std::move(taken));
    }
    for (int i = 0; i < spare && !taken_.empty(); ++i) taken_.pop_back();
  }

 private:
  std::vector<UniqueFd> taken_;
};

// Without descriptors the tables cannot be read: the calls fail with 4
// rather than answer an empty table or one without owners. With one
// descriptor to spare the dump works and so does a read of the iterator,
// but the pass over /proc, which needs two, fails too.
TEST(LinuxIpHelper, FailsForWantOfDescriptorsRatherThanAnswerWithout) {
  const auto [listener, port] = listen_on_loopback();
  (void)socket_owner_iterator_after_load();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  for (const OwnerSearch search : {OwnerSearch::Fastest, OwnerSearch::ProcPass}) {
    HostIpHelper api(search);
    // see: UndefinedBehaviorSanitizer checks a virtual call's object through
    // a pipe of its own the first time it meets its type, and reports a sound
    // object as broken when no descriptor is left for that pipe; the same
    // calls made once before the descriptors run out spare it the check.
    win::DWORD unused = 0;
    (void)api.GetExtendedTcpTable(nullptr, &unused, win::FALSE, win::kAfInet,
                                  win::TCP_TABLE_OWNER_PID_ALL, 0);
    (void)read_ip_table(api, IpTable::TcpBasic, win::kAfInet);
    (void)windows_error_text(hresult_from_last_error(win::ERROR_TOO_MANY_OPEN_FILES));
    for (const int spare : {0, 1}) {
      SCOPED_TRACE(spare);
      const DescriptorsUsedUp used_up(spare);
      win::DWORD size = 0;
      const win::DWORD code = api.GetExtendedTcpTable(nullptr, &size, win::FALSE, win::kAfInet,
                                                      win::TCP_TABLE_OWNER_PID_ALL, 0);
      const bool iterator_serves = search == OwnerSearch::Fastest &&
                                   loaded_socket_owner_iterator() != nullptr &&
                                   platform::linux_host::may_read_every_process_descriptors();
      if (spare == 1 && iterator_serves) {
        EXPECT_EQ(code, win::ERROR_INSUFFICIENT_BUFFER);
      } else {
        EXPECT_EQ(code, win::ERROR_TOO_MANY_OPEN_FILES);
        EXPECT_EQ(size, 0u);
      }
      const auto basic = read_ip_table(api, IpTable::TcpBasic, win::kAfInet);
      EXPECT_EQ(basic.ok(), spare == 1);  // the dump alone needs one
    }
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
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
