// The path syntax of a host's file names: which characters separate the
// components of a path, and what prefixes a path may begin with.
#pragma once

#include <cstdint>

namespace hostlens::platform {

// Windows: backslash and slash separate components, behind an optional
// drive or volume prefix. Posix: slash alone separates them; a backslash is
// an ordinary character of a name.
enum class PathStyle : std::uint8_t { Windows, Posix };

}  // namespace hostlens::platform
