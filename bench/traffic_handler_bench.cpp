// Events per second through the traffic handler, on one core: synthetic
// events, and trace event records read through their decoded layout as the
// trace's dispatcher reads them (the event-decoding operations are the
// host's; no kernel trace runs). Lines the handler writes are counted, not
// printed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "src/event_layout.h"
#include "src/traffic.h"

namespace {

using hostlens::NetworkEvent;

constexpr std::uint8_t kOpcodes[] = {10, 11, 26, 27};
constexpr std::uint32_t kProcesses = 64;

class CountingSink final : public hostlens::DiagnosticSink {
 public:
  void write_line(std::string_view) override { ++lines; }
  std::uint64_t lines = 0;
};

// An event whose two properties are found by comparing names, as a decoded
// layout finds them.
class SyntheticEvent final : public NetworkEvent {
 public:
  SyntheticEvent(std::uint8_t opcode, std::uint32_t pid, std::uint32_t size)
      : opcode_(opcode), pid_(pid), size_(size) {}
  std::uint8_t opcode() const override { return opcode_; }
  std::optional<std::uint32_t> property_u32(std::string_view name) const override {
    if (name == "PID") return pid_;
    if (name == "size") return size_;
    return std::nullopt;
  }

 private:
  std::uint8_t opcode_;
  std::uint32_t pid_;
  std::uint32_t size_;
};

template <class Body>
double events_per_second(std::uint64_t count, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t i = 0; i < count; ++i) body(i);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<double>(count) / elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20'000'000;

  std::vector<SyntheticEvent> synthetic;
  for (std::uint32_t i = 0; i < 4 * kProcesses; ++i) {
    synthetic.emplace_back(kOpcodes[i % 4], 1000 + i / 4, 1 + i);
  }
  hostlens::ProcessTrafficMap map;
  hostlens::NetEventCounter counter;
  CountingSink sink;
  const double synthetic_rate = events_per_second(count, [&](std::uint64_t i) {
    hostlens::on_network_event(synthetic[i % synthetic.size()], map, counter, sink);
  });

  // Trace records of the host's TCP/IP provider, as the dispatcher sees them.
  struct Data {
    std::uint32_t pid;
    std::uint32_t size;
  };
  std::vector<Data> data;
  std::vector<hostlens::win::EVENT_RECORD> records(4 * kProcesses);
  data.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    data.push_back(Data{static_cast<std::uint32_t>(2000 + i / 4), static_cast<std::uint32_t>(i)});
    hostlens::win::EVENT_RECORD& record = records[i];
    record.EventHeader.ProviderId = hostlens::win::TcpIpGuid;
    record.EventHeader.EventDescriptor.Opcode = kOpcodes[i % 4];
    record.EventHeader.EventDescriptor.Version = 2;
    record.UserData = &data.back();
    record.UserDataLength = sizeof(Data);
  }
  hostlens::EventLayoutCache layouts(hostlens::platform::host_event_tracing());
  const double record_rate = events_per_second(count, [&](std::uint64_t i) {
    const hostlens::RecordEvent event(records[i % records.size()], layouts);
    hostlens::on_network_event(event, map, counter, sink);
  });

  std::printf("events handled:               %llu per run\n",
              static_cast<unsigned long long>(count));
  std::printf("synthetic events:             %6.1f million per second\n", synthetic_rate / 1e6);
  std::printf("trace records (layout cache): %6.1f million per second\n", record_rate / 1e6);
  std::printf("lines the handler wrote:      %llu\n", static_cast<unsigned long long>(sink.lines));
  return 0;
}
