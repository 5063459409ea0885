// The event source of the network trace on the event-tracing operations: a
// real-time session of the kernel's TCP/IP provider whose events reach the
// handler through a dispatcher that drops every other provider's events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_tracing.h"
#include "platform/kernel32.h"
#include "src/network_trace.h"
#include "src/trace_losses.h"

namespace hostlens {

class EtwEventSource final : public EventSource {
 public:
  // The size of the session properties block: the fixed record, then room
  // for the session name and a log file name.
  static constexpr std::size_t kPropertiesSize = 928;

  // While its session runs, the source answers the loss reads of `losses`
  // (when given) by querying the session, and it leaves them the count of
  // its stop.
  EtwEventSource(platform::Kernel32& kernel32, platform::EventTracing& api,
                 TraceLosses* losses = nullptr);
  EtwEventSource(const EtwEventSource&) = delete;
  EtwEventSource& operator=(const EtwEventSource&) = delete;
  // Stops a session that is still running.
  ~EtwEventSource() override;

  void build(NetworkEventHandler handler) override;
  std::optional<TraceError> start() override;
  std::optional<TraceError> process() override;
  void stop() override;

  // The session name that build() chose.
  const std::u16string& session_name() const { return session_name_; }

 private:
  struct CallbackContext;

  static void dispatch(win::EVENT_RECORD* record);
  win::EVENT_TRACE_PROPERTIES* properties();
  // The error with its diagnostic text: the lead-in, then the code's text.
  TraceError error(TraceError::Kind kind, std::string_view lead_in, win::ULONG code);
  void stop_session();
  // The session's lost events, queried of the system.
  std::optional<std::uint64_t> query_events_lost();

  platform::Kernel32& kernel32_;
  platform::EventTracing& api_;
  TraceLosses* losses_;
  bool watched_ = false;  // losses_ queries this source
  std::unique_ptr<CallbackContext> context_;
  std::u16string session_name_;
  win::GUID identity_{};
  std::vector<std::uint64_t> properties_;  // kPropertiesSize bytes, 8-byte aligned
  win::EVENT_TRACE_LOGFILEW logfile_{};
  win::TRACEHANDLE control_ = 0;
  win::TRACEHANDLE processing_ = win::INVALID_PROCESSTRACE_HANDLE;
  bool session_started_ = false;
};

}  // namespace hostlens
