// Diagnostic lines on the process's native standard error stream (not the
// interpreter's sys.stderr). Every line is written whole: lines from
// concurrent writers never interleave.
#pragma once

#include <string_view>

#include "hostlens/diagnostics.h"

namespace hostlens {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // Writes the line and a line end as one unit. A line that cannot be
  // written (no standard error, or a closed one) is dropped.
  virtual void write_line(std::string_view line) = 0;
};

// The process's standard error, shared by every writer of the process.
// Lines are written in the order they were handed over, by a thread of the
// sink's own, so that handing one over never waits for the stream (see
// queued_line_writer.h); flush_diagnostics() waits for them.
DiagnosticSink& standard_error_sink();

}  // namespace hostlens
