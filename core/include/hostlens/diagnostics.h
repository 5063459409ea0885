// The diagnostic lines that the queue statistics ("[QueueStats] ") and the
// network trace ("[ETW] ") write to the process's native standard error.
// They are handed to a writer thread of their own, so that no query ever
// waits for the stream; this is the one way to wait for them.
#pragma once

#include <chrono>

namespace hostlens {

// Waits until the lines handed over before the call have been written to
// standard error, or until the patience runs out; true when they all were.
// Made for the end of the process, where queued lines would be lost.
bool flush_diagnostics(std::chrono::milliseconds patience);

}  // namespace hostlens
