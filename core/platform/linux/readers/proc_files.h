// Small helpers for reading /proc.
#pragma once

#include <array>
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
// see: fs/seq_file.c single_open(): the record is made whole for the first read
std::optional<std::string> read_record_file_at(int dir_fd, const char* name);

// The same for a record file already open: read again from its start.
// see: fs/seq_file.c seq_read_iter(): a read at offset 0 makes the record afresh
std::optional<std::string> read_record_from_start(int fd);

// A /proc/<pid>/stat record, its fields found in one pass. They are the
// fields after the command name, which may contain spaces and parentheses,
// numbered as proc(5) numbers them: field 3 (the state) is the first.
class StatRecord {
 public:
  StatRecord() = default;
  explicit StatRecord(std::string text);

  std::optional<std::string_view> field(int field_number) const;
  std::optional<std::uint64_t> number(int field_number) const;

 private:
  static constexpr int kFirstField = 3;
  // see: proc(5) /proc/[pid]/stat: 52 fields since Linux 3.5 (exit_code), fewer before
  static constexpr std::size_t kMostFields = 64;  // the kernel writes 52

  std::string text_;
  std::array<std::uint16_t, kMostFields> starts_{};
  std::array<std::uint16_t, kMostFields> ends_{};
  std::size_t count_ = 0;
};

std::optional<std::uint64_t> parse_u64(std::string_view text);

// The number on the line "key: number" of a listing such as /proc/<pid>/io
// or /proc/<pid>/status (blanks or tabs after the colon); nullopt when
// there is no such line.
// see: fs/proc: status puts a tab after the colon ("Tgid:\t1"), io a blank ("rchar: 1")
std::optional<std::uint64_t> listing_number(std::string_view listing, std::string_view key);

}  // namespace hostlens::platform::linux_host
