// The event-trace stand-in on the real kernel: its sessions see this
// process's own socket traffic, every send and receive of it. Loading the
// kernel program needs root; without it these tests are skipped.
#include "platform/host/event_tracing.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/linux/readers/kernel_net_trace.h"
#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {
namespace {

using ::testing::ElementsAre;

// The transfer events of the processes watched, by pid, provider and opcode.
struct Tally {
  using Key = std::tuple<std::uint32_t, bool, int>;  // pid, TCP, opcode

  std::mutex mutex;
  std::map<Key, std::pair<std::uint64_t, std::uint64_t>> counts;  // events, bytes

  void add(const Key& key, std::uint32_t size) {
    const std::lock_guard lock(mutex);
    auto& entry = counts[key];
    ++entry.first;
    entry.second += size;
  }
  std::uint64_t events(const Key& key) {
    const std::lock_guard lock(mutex);
    return counts[key].first;
  }
  std::uint64_t bytes(const Key& key) {
    const std::lock_guard lock(mutex);
    return counts[key].second;
  }
};

struct Consumer {
  HostEventTracing* api;
  Tally* tally;
  std::set<std::uint32_t> pids;
};

void count_watched_event(win::EVENT_RECORD* event) {
  auto* consumer = static_cast<Consumer*>(event->UserContext);
  win::ULONG size = 0;
  ASSERT_EQ(consumer->api->TdhGetEventInformation(event, 0, nullptr, nullptr, &size),
            win::ERROR_INSUFFICIENT_BUFFER);
  std::uint32_t data[2];
  ASSERT_EQ(event->UserDataLength, sizeof(data));
  std::memcpy(data, event->UserData, sizeof(data));  // "PID", "size"
  if (consumer->pids.count(data[0]) == 0) return;
  consumer->tally->add({data[0], event->EventHeader.ProviderId == win::TcpIpGuid,
                        event->EventHeader.EventDescriptor.Opcode},
                       data[1]);
}

std::vector<std::byte> session_properties() {
  std::vector<std::byte> block(928);
  auto* properties = reinterpret_cast<win::EVENT_TRACE_PROPERTIES*>(block.data());
  properties->Wnode.BufferSize = 928;
  properties->LogFileMode = win::EVENT_TRACE_REAL_TIME_MODE;
  properties->EnableFlags = win::EVENT_TRACE_FLAG_NETWORK_TCPIP;
  return block;
}

win::EVENT_TRACE_PROPERTIES* as_properties(std::vector<std::byte>& block) {
  return reinterpret_cast<win::EVENT_TRACE_PROPERTIES*>(block.data());
}

// A connected pair of loopback stream sockets of the family.
std::pair<UniqueFd, UniqueFd> loopback_pair(int family, int type) {
  UniqueFd listener(::socket(family, type, 0));
  sockaddr_storage address{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(*in);
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(*in6);
  }
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  UniqueFd client(::socket(family, type, 0));
  if (type == SOCK_DGRAM) {
    EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    return {std::move(client), std::move(listener)};
  }
  EXPECT_EQ(::listen(listener.get(), 1), 0);
  EXPECT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  UniqueFd server(::accept(listener.get(), nullptr, nullptr));
  return {std::move(client), std::move(server)};
}

// Sends count writes of size bytes and reads them all on the other end; the
// reader gives up after a few seconds without data.
void transfer(int family, int type, std::size_t count, std::size_t size) {
  const auto [sender, receiver] = loopback_pair(family, type);
  const timeval patience{5, 0};
  ::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
  std::thread reader([receiver_fd = receiver.get(), total = count * size, type, size] {
    std::vector<char> buffer(type == SOCK_DGRAM ? size : 65536);
    std::size_t received = 0;
    while (received < total) {
      const ssize_t n = ::recv(receiver_fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });
  const std::vector<char> payload(size, 'x');
  for (std::size_t i = 0; i < count; ++i) {
    if (::send(sender.get(), payload.data(), payload.size(), 0) !=
        static_cast<ssize_t>(payload.size())) {
      ADD_FAILURE() << "send failed";
      break;
    }
  }
  reader.join();
}

class LinuxEventTracingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "loading the kernel program needs root";
  }
};

// Forks a child that connects to the listener, sends the bytes and exits at
// once; reads them all and reaps the child. Returns the child's pid.
std::uint32_t receive_from_exiting_child(std::size_t bytes) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
  EXPECT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(::listen(listener.get(), 1), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    const int connection = ::socket(AF_INET, SOCK_STREAM, 0);
    const std::vector<char> payload(bytes, 'c');
    const bool sent =
        ::connect(connection, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::send(connection, payload.data(), payload.size(), 0) == static_cast<ssize_t>(bytes);
    std::_Exit(sent ? 0 : 1);
  }
  UniqueFd connection(::accept(listener.get(), nullptr, nullptr));
  std::vector<char> buffer(65536);
  while (::recv(connection.get(), buffer.data(), buffer.size(), 0) > 0) {
  }
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return static_cast<std::uint32_t>(child);
}

TEST_F(LinuxEventTracingTest, DeliversTheBytesOfEverySendAndReceiveSummedByTheKernel) {
  HostEventTracing api;
  Tally tally;
  const auto me = static_cast<std::uint32_t>(::getpid());
  Consumer consumer{&api, &tally, {me}};
  auto block = session_properties();
  win::TRACEHANDLE session = 0;
  ASSERT_EQ(api.StartTraceW(&session, u"stand-in-test", as_properties(block)), win::ERROR_SUCCESS);

  win::EVENT_TRACE_LOGFILEW logfile{};
  std::u16string name = u"stand-in-test";
  logfile.LoggerName = name.data();
  logfile.ProcessTraceMode =
      win::PROCESS_TRACE_MODE_REAL_TIME | win::PROCESS_TRACE_MODE_EVENT_RECORD;
  logfile.EventRecordCallback = &count_watched_event;
  logfile.Context = &consumer;
  // The child's pid is known only once it has run; it exits before the
  // consumer starts taking counts.
  const std::uint32_t child = receive_from_exiting_child(30000);
  consumer.pids.insert(child);
  win::TRACEHANDLE processing = api.OpenTraceW(&logfile);
  ASSERT_NE(processing, win::INVALID_PROCESSTRACE_HANDLE);
  std::atomic<win::ULONG> processed{~0u};
  std::thread processor([&] { processed = api.ProcessTrace(&processing, 1, nullptr, nullptr); });

  constexpr std::uint64_t kSends = 2000;
  transfer(AF_INET, SOCK_STREAM, kSends, 100);
  transfer(AF_INET6, SOCK_STREAM, 10, 1000);
  transfer(AF_INET, SOCK_DGRAM, 10, 50);

  win::EVENT_TRACE_PROPERTIES query{};
  query.Wnode.BufferSize = sizeof(query);
  ASSERT_EQ(api.ControlTraceW(session, nullptr, &query, win::EVENT_TRACE_CONTROL_QUERY),
            win::ERROR_SUCCESS);
  EXPECT_EQ(query.EventsLost, 0u);
  // The stop lets the consumer take the last counts and return.
  ASSERT_EQ(
      api.ControlTraceW(0, u"stand-in-test", as_properties(block), win::EVENT_TRACE_CONTROL_STOP),
      win::ERROR_SUCCESS);
  EXPECT_EQ(as_properties(block)->EventsLost, 0u);
  processor.join();
  EXPECT_EQ(processed, win::ERROR_SUCCESS);
  EXPECT_EQ(api.CloseTrace(processing), win::ERROR_SUCCESS);
  EXPECT_EQ(api.ControlTraceW(session, nullptr, &query, win::EVENT_TRACE_CONTROL_QUERY),
            win::ERROR_WMI_INSTANCE_NOT_FOUND);

  EXPECT_EQ(tally.bytes({me, true, 10}), kSends * 100);
  EXPECT_EQ(tally.bytes({me, true, 11}), kSends * 100 + 30000);  // the child's bytes too
  EXPECT_EQ(tally.bytes({me, true, 26}), 10000u);
  EXPECT_EQ(tally.bytes({me, true, 27}), 10000u);
  EXPECT_EQ(tally.bytes({me, false, 10}), 500u);
  EXPECT_EQ(tally.bytes({me, false, 11}), 500u);
  EXPECT_EQ(tally.bytes({child, true, 10}), 30000u);
  // Sums, not one event per send.
  EXPECT_LT(tally.events({me, true, 10}), kSends / 10);
}

TEST_F(LinuxEventTracingTest, SendsThatFindTheCountMapFullAreCountedAsLost) {
  // Maps of one key: after each swap, the first key of any process takes
  // it. A processor moves its pending sum into the map whenever the key of
  // its sends changes; every such move of another key fails.
  auto attached = KernelNetTrace::attach(1);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<KernelNetTrace>>(attached));
  KernelNetTrace& trace = *std::get<std::unique_ptr<KernelNetTrace>>(attached);
  const auto ignore = [](void*, const NetTraceCount&) {};
  ASSERT_EQ(trace.take_counts(ignore, nullptr), 0);
  const std::uint64_t before = trace.lost_updates();

  // Sends that alternate between an IPv4 and an IPv6 key.
  const auto [sender4, receiver4] = loopback_pair(AF_INET, SOCK_DGRAM);
  const auto [sender6, receiver6] = loopback_pair(AF_INET6, SOCK_DGRAM);
  constexpr std::uint64_t kRounds = 20;
  for (std::uint64_t i = 0; i < kRounds; ++i) {
    ASSERT_EQ(::send(sender4.get(), "4", 1, 0), 1);
    ASSERT_EQ(::send(sender6.get(), "6", 1, 0), 1);
  }
  // At most one of the two keys found room.
  EXPECT_GE(trace.lost_updates() - before, kRounds - 1);
  trace.detach();
  EXPECT_EQ(trace.take_counts(ignore, nullptr, true), 0);
}

TEST_F(LinuxEventTracingTest, SessionNamesAreUniqueUntilStopped) {
  HostEventTracing api;
  auto block = session_properties();
  win::TRACEHANDLE first = 0;
  win::TRACEHANDLE second = 0;
  ASSERT_EQ(api.StartTraceW(&first, u"same", as_properties(block)), win::ERROR_SUCCESS);
  EXPECT_EQ(api.StartTraceW(&second, u"same", as_properties(block)), win::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(api.ControlTraceW(first, nullptr, as_properties(block), win::EVENT_TRACE_CONTROL_STOP),
            win::ERROR_SUCCESS);
  EXPECT_EQ(api.ControlTraceW(first, nullptr, as_properties(block), win::EVENT_TRACE_CONTROL_STOP),
            win::ERROR_WMI_INSTANCE_NOT_FOUND);
  ASSERT_EQ(api.StartTraceW(&second, u"same", as_properties(block)), win::ERROR_SUCCESS);
  EXPECT_EQ(api.ControlTraceW(0, u"same", as_properties(block), win::EVENT_TRACE_CONTROL_STOP),
            win::ERROR_SUCCESS);
}

// Drops every capability of the calling thread, which is the one that loads
// the program.
bool drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  return ::syscall(SYS_capset, &header, data) == 0;
}

TEST_F(LinuxEventTracingTest, StartingWithoutCapabilitiesIsAccessDenied) {
  EXPECT_EXIT(
      {
        if (!drop_capabilities()) std::_Exit(100);
        HostEventTracing api;
        auto block = session_properties();
        win::TRACEHANDLE session = 0;
        std::_Exit(
            static_cast<int>(api.StartTraceW(&session, u"unprivileged", as_properties(block))));
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace hostlens::platform::linux_host
