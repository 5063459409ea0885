#include "src/network_trace.h"

#include <system_error>
#include <thread>
#include <utility>

#include "hostlens/per_process.h"
#include "platform/host.h"
#include "src/etw_event_source.h"
#include "src/trace_losses.h"
#include "src/traffic.h"

namespace hostlens {
namespace {

constexpr const char* kThreadName = "etw-net-trace";

NetworkTraceService* make_trace_service() {
  return new NetworkTraceService(
      [] {
        return std::make_unique<EtwEventSource>(
            platform::host_kernel32(), platform::host_event_tracing(), &network_trace_losses());
      },
      [](const NetworkEvent& event) { on_network_event(event); }, standard_error_sink());
}

}  // namespace

void run_network_trace(EventSource& source, const NetworkEventHandler& handler,
                       DiagnosticSink& sink) {
  sink.write_line("[ETW] Building kernel trace session with the TCP/IP provider...");
  source.build(handler);
  sink.write_line("[ETW] Starting trace session...");
  if (const auto failure = source.start()) {
    sink.write_line("[ETW] Kernel trace failed to start: " + failure->text);
    sink.write_line("[ETW] The kernel network trace requires Administrator privileges");
    return;
  }
  sink.write_line("[ETW] Kernel trace started successfully");
  sink.write_line("[ETW] Processing events...");
  if (const auto failure = source.process()) {
    sink.write_line("[ETW] Trace processing error: " + failure->text);
  }
  source.stop();
}

std::optional<std::string> start_detached_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return std::nullopt;
  } catch (const std::system_error& failure) {
    return failure.what();
  }
}

NetworkTraceService::NetworkTraceService(EventSourceFactory make_source,
                                         NetworkEventHandler handler, DiagnosticSink& sink,
                                         ThreadStarter start_thread)
    : make_source_(std::move(make_source)),
      handler_(std::move(handler)),
      sink_(sink),
      start_thread_(std::move(start_thread)) {}

void NetworkTraceService::start() {
  if (started_.load(std::memory_order_acquire)) return;
  const std::lock_guard lock(starting_);
  if (started_.load(std::memory_order_relaxed)) return;
  started_.store(spawn(), std::memory_order_release);
}

bool NetworkTraceService::spawn() {
  sink_.write_line("[ETW] Starting kernel network trace thread...");
  const auto failure =
      start_thread_([make_source = make_source_, handler = handler_, &sink = sink_] {
        platform::set_current_thread_name(kThreadName);
        // Nothing may escape a detached thread: a fault ends the trace, never
        // the process. The source stops its session when it is discarded.
        try {
          const std::unique_ptr<EventSource> source = make_source();
          run_network_trace(*source, handler, sink);
        } catch (...) {
        }
      });
  if (!failure) return true;
  sink_.write_line("[ETW] Failed to create the trace thread (" + *failure +
                   "); the next call tries again");
  return false;
}

// Never destroyed: its thread may outlive every static of the process. A
// forked child, which has no trace thread, gets a service not yet started,
// so that its first call starts a trace of its own.
void start_network_trace() {
  per_process<make_trace_service>().start();
}

}  // namespace hostlens
