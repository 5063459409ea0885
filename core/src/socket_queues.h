// The queue statistics through a given IP Helper and diagnostic sink.
#pragma once

#include <cstdint>
#include <vector>

#include "hostlens/socket_queues.h"
#include "platform/iphlpapi.h"
#include "src/diagnostics.h"

namespace hostlens {

Result<std::vector<SocketQueueInfo>> process_socket_queues(std::uint32_t pid,
                                                           platform::IpHelper& api,
                                                           DiagnosticSink& diagnostics);

// a + b, or the largest 32-bit value when the sum does not fit.
std::uint32_t capped_queue_sum(std::uint64_t a, std::uint64_t b);

}  // namespace hostlens
