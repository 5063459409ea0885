#include "src/diagnostics.h"

#include <mutex>
#include <string>

#include "platform/host.h"
#include "platform/per_process.h"

namespace hostlens {
namespace {

class StandardErrorSink final : public DiagnosticSink {
 public:
  void write_line(std::string_view line) override {
    std::string whole;
    whole.reserve(line.size() + 1);
    whole.append(line);
    whole.push_back('\n');
    const std::lock_guard lock(mutex_);
    platform::write_standard_error(whole);
  }

 private:
  std::mutex mutex_;
};

StandardErrorSink* make_standard_error_sink() {
  return new StandardErrorSink();
}

}  // namespace

// Never destroyed: the trace thread may still write while the process exits.
// A forked child gets its own, whose lock no thread of the parent can hold.
DiagnosticSink& standard_error_sink() {
  return platform::per_process<make_standard_error_sink>();
}

}  // namespace hostlens
