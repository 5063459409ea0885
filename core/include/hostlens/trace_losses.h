// How many events the kernel network trace lost: sends and receives the
// system saw but could not pass on, so that the byte totals are short by
// them.
#pragma once

#include <cstdint>

namespace hostlens {

// The events the process's kernel network trace has lost so far; 0 when it
// never started.
std::uint64_t network_trace_events_lost();

}  // namespace hostlens
