#include "src/diagnostics.h"

#include <functional>
#include <utility>

#include "hostlens/per_process.h"
#include "platform/host.h"
#include "src/queued_line_writer.h"

namespace hostlens {
namespace {

constexpr const char* kWriterThreadName = "hostlens-stderr";

bool start_named_thread(std::function<void()> body) {
  return QueuedLineWriter::start_detached_thread([body = std::move(body)] {
    platform::set_current_thread_name(kWriterThreadName);
    body();
  });
}

QueuedLineWriter* make_standard_error_writer() {
  return new QueuedLineWriter(platform::write_standard_error, QueuedLineWriter::kDefaultCapacity,
                              start_named_thread);
}

// Never destroyed: the trace thread may still write while the process exits.
// A forked child gets its own, with none of its parent's lines: those belong
// to the parent, whose writer thread the child does not have.
QueuedLineWriter& standard_error_writer() {
  return per_process<make_standard_error_writer>();
}

}  // namespace

DiagnosticSink& standard_error_sink() {
  return standard_error_writer();
}

bool flush_diagnostics(std::chrono::milliseconds patience) {
  return standard_error_writer().flush(patience);
}

}  // namespace hostlens
