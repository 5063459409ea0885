// Test doubles around the network trace: a synthetic event, a sink that
// keeps the lines written to it, and a stub event source that replays
// synthetic events.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/diagnostics.h"
#include "src/network_event.h"
#include "src/network_trace.h"

namespace hostlens::testing {

class SyntheticEvent final : public NetworkEvent {
 public:
  SyntheticEvent(std::uint8_t opcode, std::map<std::string, std::uint32_t, std::less<>> properties)
      : opcode_(opcode), properties_(std::move(properties)) {}

  std::uint8_t opcode() const override { return opcode_; }
  std::optional<std::uint32_t> property_u32(std::string_view name) const override {
    const auto found = properties_.find(name);
    if (found == properties_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::uint8_t opcode_;
  std::map<std::string, std::uint32_t, std::less<>> properties_;
};

class CapturingSink final : public DiagnosticSink {
 public:
  void write_line(std::string_view line) override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Replays its events to the handler when processing; records the calls it
// receives in `calls`.
class StubEventSource final : public EventSource {
 public:
  std::optional<TraceError> start_error;
  std::optional<TraceError> process_error;
  std::vector<SyntheticEvent> events;
  std::function<void()> on_process;    // runs when processing starts
  std::function<void()> on_destroyed;  // runs when the source is discarded
  std::vector<std::string> calls;

  ~StubEventSource() override {
    if (on_destroyed) on_destroyed();
  }

  void build(NetworkEventHandler handler) override {
    calls.push_back("build");
    handler_ = std::move(handler);
  }
  std::optional<TraceError> start() override {
    calls.push_back("start");
    return start_error;
  }
  std::optional<TraceError> process() override {
    calls.push_back("process");
    if (on_process) on_process();
    for (const SyntheticEvent& event : events) handler_(event);
    return process_error;
  }
  void stop() override { calls.push_back("stop"); }

 private:
  NetworkEventHandler handler_;
};

}  // namespace hostlens::testing
