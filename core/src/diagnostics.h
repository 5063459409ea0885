// Diagnostic lines on the process's native standard error stream (not the
// interpreter's sys.stderr). Every line is written whole: lines from
// concurrent writers never interleave.
#pragma once

#include <string_view>

namespace hostlens {

class DiagnosticSink {
 public:
  virtual ~DiagnosticSink() = default;
  // Writes the line and a line end as one unit. A line that cannot be
  // written (no standard error, or a closed one) is dropped.
  virtual void write_line(std::string_view line) = 0;
};

// The process's standard error, unbuffered, shared by every writer of the
// process under one lock.
DiagnosticSink& standard_error_sink();

}  // namespace hostlens
