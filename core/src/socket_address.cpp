// The one text form of socket addresses, and the strict parser of it.
#include <array>
#include <charconv>
#include <cstdio>

#include "src/socket.h"

namespace hostlens {
namespace {

using Groups = std::array<std::uint16_t, 8>;

Groups groups_of(const std::array<std::uint8_t, 16>& address) {
  Groups groups{};
  for (std::size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<std::uint16_t>((address[2 * i] << 8) | address[2 * i + 1]);
  }
  return groups;
}

void append_dotted(std::string& out, const std::uint8_t* octets) {
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += '.';
    out += std::to_string(octets[i]);
  }
}

void append_hex(std::string& out, std::uint16_t group) {
  std::array<char, 4> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), group, 16).ptr;
  out.append(digits.data(), end);
}

bool is_ipv4_mapped(const std::array<std::uint8_t, 16>& address) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (address[i] != 0) return false;
  }
  return address[10] == 0xFF && address[11] == 0xFF;
}

// RFC 5952: lower-case groups without leading zeros; the longest run of two
// or more zero groups (the first of equal runs) becomes "::".
void append_ipv6(std::string& out, const std::array<std::uint8_t, 16>& address) {
  if (is_ipv4_mapped(address)) {
    out += "::ffff:";
    append_dotted(out, address.data() + 12);
    return;
  }
  const Groups groups = groups_of(address);
  std::size_t best_start = groups.size();
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < groups.size();) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < groups.size() && groups[end] == 0) ++end;
    if (end - i > best_length) {
      best_start = i;
      best_length = end - i;
    }
    i = end;
  }
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i == best_start) {
      out += "::";
      i += best_length - 1;
      continue;
    }
    if (i > 0 && i != best_start + best_length) out += ':';
    append_hex(out, groups[i]);
  }
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// One or more decimal digits whose value is at most limit.
std::optional<std::uint64_t> parse_decimal(std::string_view text, std::uint64_t limit) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  const auto port = parse_decimal(text, 0xFFFF);
  if (!port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// a.b.c.d with octets of one to three digits, at most 255, no leading zero.
std::optional<std::array<std::uint8_t, 4>> parse_dotted(std::string_view text) {
  std::array<std::uint8_t, 4> octets{};
  for (std::size_t i = 0; i < octets.size(); ++i) {
    const bool last = i + 1 == octets.size();
    const std::size_t dot = last ? text.size() : text.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view part = text.substr(0, dot);
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    const auto value = parse_decimal(part, 255);
    if (!value) return std::nullopt;
    octets[i] = static_cast<std::uint8_t>(*value);
    if (!last) text.remove_prefix(dot + 1);
  }
  return octets;
}

std::optional<std::uint16_t> parse_hex_group(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint16_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The groups of one side of "::" (or of the whole address without it);
// only the address's last piece (dotted_allowed) may be a dotted IPv4 tail.
bool parse_groups(std::string_view text, bool dotted_allowed, std::vector<std::uint16_t>& groups) {
  if (text.empty()) return true;
  for (;;) {
    const std::size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    if (colon == std::string_view::npos && dotted_allowed &&
        piece.find('.') != std::string_view::npos) {
      const auto octets = parse_dotted(piece);
      if (!octets) return false;
      groups.push_back(static_cast<std::uint16_t>(((*octets)[0] << 8) | (*octets)[1]));
      groups.push_back(static_cast<std::uint16_t>(((*octets)[2] << 8) | (*octets)[3]));
      return true;
    }
    const auto group = parse_hex_group(piece);
    if (!group) return false;
    groups.push_back(*group);
    if (colon == std::string_view::npos) return true;
    text.remove_prefix(colon + 1);
  }
}

std::optional<std::array<std::uint8_t, 16>> parse_ipv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  const bool has_gap = gap != std::string_view::npos;
  if (has_gap && text.find("::", gap + 1) != std::string_view::npos) return std::nullopt;

  std::vector<std::uint16_t> head;
  std::vector<std::uint16_t> tail;
  if (has_gap) {
    const std::string_view after = text.substr(gap + 2);
    if (!parse_groups(text.substr(0, gap), false, head) || !parse_groups(after, true, tail)) {
      return std::nullopt;
    }
    if (head.size() + tail.size() > 7) return std::nullopt;
  } else {
    if (!parse_groups(text, true, head) || head.size() != 8) return std::nullopt;
  }

  std::array<std::uint8_t, 16> address{};
  const auto put = [&](std::size_t index, std::uint16_t group) {
    address[2 * index] = static_cast<std::uint8_t>(group >> 8);
    address[2 * index + 1] = static_cast<std::uint8_t>(group & 0xFF);
  };
  for (std::size_t i = 0; i < head.size(); ++i) put(i, head[i]);
  for (std::size_t i = 0; i < tail.size(); ++i) put(8 - tail.size() + i, tail[i]);
  return address;
}

std::optional<SocketAddress> parse_bracketed(std::string_view text) {
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") return std::nullopt;
  std::string_view inside = text.substr(1, close - 1);
  SocketAddressV6 result;
  if (const std::size_t percent = inside.find('%'); percent != std::string_view::npos) {
    const auto scope = parse_decimal(inside.substr(percent + 1), 0xFFFF'FFFF);
    if (!scope) return std::nullopt;
    result.scope_id = static_cast<std::uint32_t>(*scope);
    inside = inside.substr(0, percent);
  }
  const auto address = parse_ipv6(inside);
  const auto port = parse_port(text.substr(close + 2));
  if (!address || !port) return std::nullopt;
  result.address = *address;
  result.port = *port;
  return result;
}

std::optional<SocketAddress> parse_ipv4_form(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto octets = parse_dotted(text.substr(0, colon));
  const auto port = parse_port(text.substr(colon + 1));
  if (!octets || !port) return std::nullopt;
  return SocketAddressV4{*octets, *port};
}

}  // namespace

std::string format_socket_address(const SocketAddress& address) {
  std::string text;
  if (const auto* v4 = std::get_if<SocketAddressV4>(&address)) {
    append_dotted(text, v4->address.data());
    text += ':';
    text += std::to_string(v4->port);
    return text;
  }
  const auto& v6 = std::get<SocketAddressV6>(address);
  text += '[';
  append_ipv6(text, v6.address);
  if (v6.scope_id != 0) {
    text += '%';
    text += std::to_string(v6.scope_id);
  }
  text += "]:";
  text += std::to_string(v6.port);
  return text;
}

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
  if (text.starts_with('[')) return parse_bracketed(text);
  return parse_ipv4_form(text);
}

}  // namespace hostlens
