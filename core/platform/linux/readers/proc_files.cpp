#include "platform/linux/readers/proc_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/linux/readers/unique_fd.h"

namespace hostlens::platform::linux_host {

namespace {

constexpr std::size_t kChunkSize = 4096;

std::optional<std::string> read_open_file(int fd, bool single_record) {
  std::string content;
  std::array<char, kChunkSize> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return content;
    content.append(chunk.data(), static_cast<std::size_t>(got));
    if (single_record && static_cast<std::size_t>(got) < chunk.size()) return content;
  }
}

}  // namespace

std::optional<std::string> read_file_at(int dir_fd, const char* name) {
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return read_open_file(fd.get(), false);
}

std::optional<std::string> read_record_file_at(int dir_fd, const char* name) {
  const UniqueFd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  return read_open_file(fd.get(), true);
}

std::optional<std::string> read_record_from_start(int fd) {
  std::string content;
  std::array<char, kChunkSize> chunk{};
  for (;;) {
    const ssize_t got = ::pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(content.size()));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(chunk.data(), static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < chunk.size()) return content;
  }
}

StatRecord::StatRecord(std::string text) : text_(std::move(text)) {
  // see: proc(5) /proc/[pid]/stat: comm may hold any byte but NUL, ')' and newlines included
  const std::size_t close = text_.rfind(')');
  // Offsets are kept in 16 bits; a record is a few hundred bytes.
  if (close == std::string::npos || text_.size() > UINT16_MAX) return;
  const auto separates = [](char c) { return c == ' ' || c == '\n'; };
  std::size_t at = close + 1;
  while (count_ < kMostFields) {
    while (at < text_.size() && text_[at] == ' ') ++at;
    if (at == text_.size() || text_[at] == '\n') break;
    starts_[count_] = static_cast<std::uint16_t>(at);
    while (at < text_.size() && !separates(text_[at])) ++at;
    ends_[count_++] = static_cast<std::uint16_t>(at);
  }
}

std::optional<std::string_view> StatRecord::field(int field_number) const {
  if (field_number < kFirstField) return std::nullopt;
  const auto index = static_cast<std::size_t>(field_number - kFirstField);
  if (index >= count_) return std::nullopt;
  return std::string_view(text_).substr(starts_[index], ends_[index] - starts_[index]);
}

std::optional<std::uint64_t> StatRecord::number(int field_number) const {
  const auto text = field(field_number);
  return text ? parse_u64(*text) : std::nullopt;
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> listing_number(std::string_view listing, std::string_view key) {
  for (std::size_t start = 0; start < listing.size();) {
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    std::string_view line = listing.substr(start, end - start);
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      line.remove_prefix(key.size() + 1);
      line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
      return parse_u64(line);
    }
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace hostlens::platform::linux_host
