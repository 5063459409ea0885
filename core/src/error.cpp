#include "hostlens/error.h"

#include <array>
#include <cstdio>

#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

struct CodeRange {
  char32_t first;
  char32_t last;
};

// Control, format, separator (other than the space), surrogate,
// private-use and noncharacter code points.
constexpr std::array kNonPrintable = {
    CodeRange{0x0000, 0x001F},   CodeRange{0x007F, 0x00A0},    CodeRange{0x00AD, 0x00AD},
    CodeRange{0x0600, 0x0605},   CodeRange{0x061C, 0x061C},    CodeRange{0x06DD, 0x06DD},
    CodeRange{0x070F, 0x070F},   CodeRange{0x1680, 0x1680},    CodeRange{0x180E, 0x180E},
    CodeRange{0x2000, 0x200F},   CodeRange{0x2028, 0x202F},    CodeRange{0x205F, 0x206F},
    CodeRange{0x3000, 0x3000},   CodeRange{0xD800, 0xF8FF},    CodeRange{0xFDD0, 0xFDEF},
    CodeRange{0xFEFF, 0xFEFF},   CodeRange{0xFFF9, 0xFFFB},    CodeRange{0xFFFE, 0xFFFF},
    CodeRange{0xE0000, 0xE001F}, CodeRange{0xF0000, 0x10FFFF},
};

// Combining marks that extend the preceding character.
constexpr std::array kCombining = {
    CodeRange{0x0300, 0x036F},   CodeRange{0x0483, 0x0489},   CodeRange{0x0591, 0x05BD},
    CodeRange{0x05BF, 0x05BF},   CodeRange{0x05C1, 0x05C2},   CodeRange{0x05C4, 0x05C5},
    CodeRange{0x05C7, 0x05C7},   CodeRange{0x0610, 0x061A},   CodeRange{0x064B, 0x065F},
    CodeRange{0x0670, 0x0670},   CodeRange{0x06D6, 0x06DC},   CodeRange{0x06DF, 0x06E4},
    CodeRange{0x06E7, 0x06E8},   CodeRange{0x06EA, 0x06ED},   CodeRange{0x0900, 0x0902},
    CodeRange{0x093C, 0x093C},   CodeRange{0x0941, 0x0948},   CodeRange{0x094D, 0x094D},
    CodeRange{0x1AB0, 0x1AFF},   CodeRange{0x1DC0, 0x1DFF},   CodeRange{0x20D0, 0x20FF},
    CodeRange{0x302A, 0x302F},   CodeRange{0x3099, 0x309A},   CodeRange{0xFE00, 0xFE0F},
    CodeRange{0xFE20, 0xFE2F},   CodeRange{0x1F3FB, 0x1F3FF}, CodeRange{0xE0020, 0xE007F},
    CodeRange{0xE0100, 0xE01EF},
};

template <std::size_t N>
bool in_ranges(const std::array<CodeRange, N>& ranges, char32_t code_point) {
  for (const CodeRange& range : ranges) {
    if (code_point >= range.first && code_point <= range.last) return true;
  }
  return false;
}

void append_escaped(std::string& out, char32_t code_point) {
  switch (code_point) {
    case U'\\': out += "\\\\"; return;
    case U'"': out += "\\\""; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (in_ranges(kNonPrintable, code_point) || in_ranges(kCombining, code_point)) {
    std::array<char, 16> hex{};
    std::snprintf(hex.data(), hex.size(), "\\u{%x}", static_cast<unsigned>(code_point));
    out += hex.data();
    return;
  }
  append_utf8(out, code_point);
}

const char* variant_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Io: return "Io";
    case Error::Kind::Parse: return "Parse";
    case Error::Kind::SysCall: return "SysCall";
    case Error::Kind::NotSupported: return "NotSupported";
    case Error::Kind::PermissionDenied: return "PermissionDenied";
    case Error::Kind::ProcessNotFound: return "ProcessNotFound";
    case Error::Kind::Netlink: return "Netlink";
    case Error::Kind::WindowsApi: return "WindowsApi";
  }
  return "Unknown";
}

const char* display_lead_in(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Io: return "IO error: ";
    case Error::Kind::Parse: return "Parse error: ";
    case Error::Kind::SysCall: return "System call failed: ";
    case Error::Kind::NotSupported: return "Not supported on this platform: ";
    case Error::Kind::PermissionDenied: return "Permission denied: ";
    case Error::Kind::ProcessNotFound: return "Process not found: pid ";
    case Error::Kind::Netlink: return "Netlink error: ";
    case Error::Kind::WindowsApi: return "Windows API error: ";
  }
  return "";
}

std::string io_debug(const IoError& error) {
  if (const auto code = error.os_code()) {
    return "IoError { os_code: " + std::to_string(*code) + " }";
  }
  return "IoError { description: " + quoted_debug_text(error.description()) + " }";
}

}  // namespace

std::string quoted_debug_text(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  while (!text.empty()) append_escaped(out, take_code_point(text));
  out += '"';
  return out;
}

std::string Error::display() const {
  std::string out = display_lead_in(kind_);
  switch (kind_) {
    case Kind::Io: out += os_error_text(*io_); break;
    case Kind::ProcessNotFound: out += std::to_string(pid_); break;
    default: out += text_; break;
  }
  return out;
}

std::string Error::debug() const {
  std::string out = variant_name(kind_);
  out += '(';
  switch (kind_) {
    case Kind::Io: out += io_debug(*io_); break;
    case Kind::ProcessNotFound: out += std::to_string(pid_); break;
    default: out += quoted_debug_text(text_); break;
  }
  out += ')';
  return out;
}

}  // namespace hostlens
