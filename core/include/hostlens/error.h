// The error every failing core query returns: one of eight variants, each
// with a display form (for people) and a debug form (variant and payload).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hostlens {

// An operating-system I/O failure: either a code the system can describe, or
// a fixed description for failures that carry no code.
class IoError {
 public:
  static IoError from_os_code(std::int32_t code) { return IoError(code, {}); }
  static IoError described(std::string description) {
    return IoError(std::nullopt, std::move(description));
  }

  std::optional<std::int32_t> os_code() const { return os_code_; }
  const std::string& description() const { return description_; }

 private:
  IoError(std::optional<std::int32_t> code, std::string description)
      : os_code_(code), description_(std::move(description)) {}

  std::optional<std::int32_t> os_code_;
  std::string description_;
};

class Error {
 public:
  enum class Kind : std::uint8_t {
    Io,
    Parse,
    SysCall,
    NotSupported,
    PermissionDenied,
    ProcessNotFound,
    Netlink,
    WindowsApi,
  };

  static Error io(IoError error) { return Error(Kind::Io, {}, 0, std::move(error)); }
  static Error parse(std::string text) { return text_error(Kind::Parse, std::move(text)); }
  static Error sys_call(std::string text) { return text_error(Kind::SysCall, std::move(text)); }
  static Error not_supported(std::string text) {
    return text_error(Kind::NotSupported, std::move(text));
  }
  static Error permission_denied(std::string text) {
    return text_error(Kind::PermissionDenied, std::move(text));
  }
  static Error process_not_found(std::uint32_t pid) {
    return Error(Kind::ProcessNotFound, {}, pid, std::nullopt);
  }
  static Error netlink(std::string text) { return text_error(Kind::Netlink, std::move(text)); }
  static Error windows_api(std::string text) {
    return text_error(Kind::WindowsApi, std::move(text));
  }

  Kind kind() const { return kind_; }
  // The payload text of the text variants; empty for the others.
  const std::string& text() const { return text_; }
  // The payload of Io; null for the others.
  const IoError* io_error() const { return io_ ? &*io_ : nullptr; }

  std::string display() const;
  std::string debug() const;

 private:
  static Error text_error(Kind kind, std::string text) {
    return Error(kind, std::move(text), 0, std::nullopt);
  }
  Error(Kind kind, std::string text, std::uint32_t pid, std::optional<IoError> io)
      : kind_(kind), text_(std::move(text)), pid_(pid), io_(std::move(io)) {}

  Kind kind_;
  std::string text_;
  std::uint32_t pid_;
  std::optional<IoError> io_;
};

// What the operating system says of the failure: the system's message of
// an Io error's code followed by " (os error N)" (or its description, when
// it has no code); the display form of any other error.
std::string os_error_text(const Error& error);

// The text between double quotes with backslash, quote, tab, CR, LF and NUL
// escaped, and non-printable or combining characters written as \u{hex}.
std::string quoted_debug_text(std::string_view text);

}  // namespace hostlens
