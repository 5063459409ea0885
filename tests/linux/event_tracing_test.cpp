// The event-trace stand-in on the real kernel: its sessions see this
// process's own socket traffic, every send and receive of it. Loading the
// kernel program needs root; without it these tests are skipped.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/event_tracing_linux.h"
#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {
namespace {

using ::testing::ElementsAre;

// The transfer events of this process, by provider and opcode.
struct Tally {
  std::mutex mutex;
  std::map<std::pair<bool, int>, std::pair<std::uint64_t, std::uint64_t>> counts;  // events, bytes

  void add(bool tcp, int opcode, std::uint32_t size) {
    const std::lock_guard lock(mutex);
    auto& entry = counts[{tcp, opcode}];
    ++entry.first;
    entry.second += size;
  }
  std::pair<std::uint64_t, std::uint64_t> get(bool tcp, int opcode) {
    const std::lock_guard lock(mutex);
    return counts[{tcp, opcode}];
  }
};

struct Consumer {
  LinuxEventTracing* api;
  Tally* tally;
  std::uint32_t pid;
};

void count_own_event(win::EVENT_RECORD* event) {
  auto* consumer = static_cast<Consumer*>(event->UserContext);
  win::ULONG size = 0;
  ASSERT_EQ(consumer->api->TdhGetEventInformation(event, 0, nullptr, nullptr, &size),
            win::ERROR_INSUFFICIENT_BUFFER);
  std::uint32_t data[2];
  ASSERT_EQ(event->UserDataLength, sizeof(data));
  std::memcpy(data, event->UserData, sizeof(data));  // "PID", "size"
  if (data[0] != consumer->pid) return;
  consumer->tally->add(event->EventHeader.ProviderId == win::TcpIpGuid,
                       event->EventHeader.EventDescriptor.Opcode, data[1]);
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

TEST_F(LinuxEventTracingTest, DeliversEverySendAndReceiveOfTheProcess) {
  LinuxEventTracing api;
  Tally tally;
  Consumer consumer{&api, &tally, static_cast<std::uint32_t>(::getpid())};
  auto block = session_properties();
  win::TRACEHANDLE session = 0;
  ASSERT_EQ(api.StartTraceW(&session, u"stand-in-test", as_properties(block)), win::ERROR_SUCCESS);

  win::EVENT_TRACE_LOGFILEW logfile{};
  std::u16string name = u"stand-in-test";
  logfile.LoggerName = name.data();
  logfile.ProcessTraceMode =
      win::PROCESS_TRACE_MODE_REAL_TIME | win::PROCESS_TRACE_MODE_EVENT_RECORD;
  logfile.EventRecordCallback = &count_own_event;
  logfile.Context = &consumer;
  win::TRACEHANDLE processing = api.OpenTraceW(&logfile);
  ASSERT_NE(processing, win::INVALID_PROCESSTRACE_HANDLE);
  std::atomic<win::ULONG> processed{~0u};
  std::thread processor([&] { processed = api.ProcessTrace(&processing, 1, nullptr, nullptr); });

  constexpr std::size_t kSends = 2000;
  transfer(AF_INET, SOCK_STREAM, kSends, 100);
  transfer(AF_INET6, SOCK_STREAM, 10, 1000);
  transfer(AF_INET, SOCK_DGRAM, 10, 50);

  // Every record of the transfers is in the ring buffer by now; the stop
  // lets the consumer drain them and return.
  ASSERT_EQ(
      api.ControlTraceW(0, u"stand-in-test", as_properties(block), win::EVENT_TRACE_CONTROL_STOP),
      win::ERROR_SUCCESS);
  processor.join();
  EXPECT_EQ(processed, win::ERROR_SUCCESS);
  EXPECT_EQ(api.CloseTrace(processing), win::ERROR_SUCCESS);

  EXPECT_EQ(tally.get(true, 10), std::make_pair(kSends, kSends * 100));
  EXPECT_EQ(tally.get(true, 11).second, kSends * 100);
  EXPECT_EQ(tally.get(true, 26), std::make_pair(std::uint64_t{10}, std::uint64_t{10000}));
  EXPECT_EQ(tally.get(true, 27).second, std::uint64_t{10000});
  EXPECT_EQ(tally.get(false, 10), std::make_pair(std::uint64_t{10}, std::uint64_t{500}));
  EXPECT_EQ(tally.get(false, 11), std::make_pair(std::uint64_t{10}, std::uint64_t{500}));
}

TEST_F(LinuxEventTracingTest, SessionNamesAreUniqueUntilStopped) {
  LinuxEventTracing api;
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
        LinuxEventTracing api;
        auto block = session_properties();
        win::TRACEHANDLE session = 0;
        std::_Exit(
            static_cast<int>(api.StartTraceW(&session, u"unprivileged", as_properties(block))));
      },
      ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace hostlens::platform::linux_host
