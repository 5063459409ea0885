// The process's native standard error stream.
#pragma once

#include <string_view>

namespace hostlens::platform {

// Writes all of the bytes, unbuffered; gives up silently when the stream is
// missing or closed. Callers serialise their writes.
void write_standard_error(std::string_view bytes);

}  // namespace hostlens::platform
