// Small helpers for reading /proc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hostlens::platform::linux_host {

// The whole content of a small file, opened relative to dir_fd; nullopt with
// errno set when it cannot be opened or read.
std::optional<std::string> read_file_at(int dir_fd, const char* name);

// The same for a per-process file the kernel produces as one short record
// (stat, statm, io): one read answers it whole, so the end-of-file read is
// skipped when the first read came back short.
std::optional<std::string> read_record_file_at(int dir_fd, const char* name);

// The same for a record file already open: read again from its start.
std::optional<std::string> read_record_from_start(int fd);

// The fields of /proc/<pid>/stat after the command name, which may contain
// spaces and parentheses: field 3 (state) is index 0.
std::optional<std::string_view> stat_field(std::string_view stat, int field_number);

std::optional<std::uint64_t> parse_u64(std::string_view text);

// The number on the line "key: number" of a listing such as /proc/<pid>/io
// or /proc/<pid>/status (blanks or tabs after the colon); nullopt when
// there is no such line.
std::optional<std::uint64_t> listing_number(std::string_view listing, std::string_view key);

}  // namespace hostlens::platform::linux_host
