// The kernel network trace service: a process-wide, start-once background
// thread that runs a real-time kernel trace of TCP/IP traffic and hands each
// event to the traffic handler. It has no stop operation and no restart once
// its thread runs; its progress and failures are "[ETW] " lines on standard
// error, and no failure of it reaches the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "src/diagnostics.h"
#include "src/network_event.h"

namespace hostlens {

// A failure of the event source, with the Windows error code and the
// diagnostic text the service writes.
struct TraceError {
  enum class Kind : std::uint8_t { StartFailed, SessionExists, OpenFailed, ProcessingFailed };
  Kind kind;
  std::uint32_t code;
  std::string text;
};

// Where trace events come from. The operations are called in this order, on
// the service thread.
class EventSource {
 public:
  virtual ~EventSource() = default;
  // Selects the kernel's TCP/IP provider, attaches the handler and describes
  // the session.
  virtual void build(NetworkEventHandler handler) = 0;
  // Starts the session and opens it for real-time consumption.
  virtual std::optional<TraceError> start() = 0;
  // Delivers each event to the handler, one at a time, until the session
  // ends.
  virtual std::optional<TraceError> process() = 0;
  // Closes the consumer and stops the session.
  virtual void stop() = 0;
};

using EventSourceFactory = std::function<std::unique_ptr<EventSource>()>;

// Runs the body on a new detached thread; nullopt when it does, else why no
// thread could be made.
using ThreadStarter = std::function<std::optional<std::string>(std::function<void()> body)>;
std::optional<std::string> start_detached_thread(std::function<void()> body);

// The service body: builds, starts and processes the trace, then stops it,
// writing each step to the sink.
void run_network_trace(EventSource& source, const NetworkEventHandler& handler,
                       DiagnosticSink& sink);

class NetworkTraceService {
 public:
  // The sink must outlive the service thread.
  NetworkTraceService(EventSourceFactory make_source, NetworkEventHandler handler,
                      DiagnosticSink& sink, ThreadStarter start_thread = start_detached_thread);

  // The first call writes the start line and spawns the detached service
  // thread `etw-net-trace`; concurrent first calls wait for it, and every
  // later call does nothing. When the thread cannot be created (the
  // process or its control group is at its thread limit), the call writes
  // why, and the next call tries again: a limit that is lifted later does
  // not leave the process without a trace for the rest of its life.
  void start();

 private:
  // Whether the thread was made.
  bool spawn();

  EventSourceFactory make_source_;
  NetworkEventHandler handler_;
  DiagnosticSink& sink_;
  ThreadStarter start_thread_;
  std::mutex starting_;
  std::atomic<bool> started_{false};
};

// Starts the process's trace service, feeding on_network_event, on the first
// call only; never waits for the trace and never fails.
void start_network_trace();

}  // namespace hostlens
