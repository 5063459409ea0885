#include <gtest/gtest.h>

#include "src/socket.h"

namespace hostlens {
namespace {

SocketAddressV6 v6(std::array<std::uint16_t, 8> groups, std::uint16_t port,
                   std::uint32_t scope_id = 0) {
  SocketAddressV6 address;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    address.address[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address.address[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
  }
  address.port = port;
  address.scope_id = scope_id;
  return address;
}

struct FormatCase {
  SocketAddress address;
  const char* text;
};

TEST(FormatSocketAddress, WritesIpv4DottedAndIpv6AsRfc5952) {
  const std::vector<FormatCase> cases = {
      {SocketAddressV4{{192, 168, 1, 5}, 443}, "192.168.1.5:443"},
      {SocketAddressV4{{0, 0, 0, 0}, 135}, "0.0.0.0:135"},
      {SocketAddressV4{{255, 255, 255, 255}, 65535}, "255.255.255.255:65535"},
      {v6({}, 445), "[::]:445"},
      {v6({0, 0, 0, 0, 0, 0, 0, 1}, 5353), "[::1]:5353"},
      {v6({0xfe80, 0, 0, 0, 0x1c2a, 0x3bff, 0xfe4d, 0x5e6f}, 546),
       "[fe80::1c2a:3bff:fe4d:5e6f]:546"},
      {v6({0, 0, 0, 0, 0, 0xffff, 0x7f00, 0x0001}, 80), "[::ffff:127.0.0.1]:80"},
      {v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, 80), "[::102:304]:80"},
      {v6({1, 0, 0, 1, 0, 0, 0, 1}, 80), "[1:0:0:1::1]:80"},
      {v6({1, 0, 0, 2, 0, 0, 3, 4}, 80), "[1::2:0:0:3:4]:80"},
      {v6({1, 0, 2, 3, 4, 5, 6, 7}, 80), "[1:0:2:3:4:5:6:7]:80"},
      {v6({0x2001, 0x0db8, 0, 0, 0, 0, 0, 0}, 1), "[2001:db8::]:1"},
      {v6({0xABCD, 0xEF01, 0x0010, 1, 2, 3, 4, 5}, 1), "[abcd:ef01:10:1:2:3:4:5]:1"},
      {v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 80, 7), "[fe80::1%7]:80"},
      {v6({0, 0, 0, 0, 0xffff, 0, 0, 1}, 80), "[::ffff:0:0:1]:80"},
  };
  for (const FormatCase& c : cases) EXPECT_EQ(format_socket_address(c.address), c.text);
}

struct ParseCase {
  const char* text;
  SocketAddress expected;
};

TEST(ParseSocketAddress, AcceptsBothFormsAndFormatsBackToTheSameValue) {
  const std::vector<ParseCase> cases = {
      {"127.0.0.1:80", SocketAddressV4{{127, 0, 0, 1}, 80}},
      {"0.0.0.0:0", SocketAddressV4{{0, 0, 0, 0}, 0}},
      {"255.255.255.255:65535", SocketAddressV4{{255, 255, 255, 255}, 65535}},
      {"10.0.0.1:0080", SocketAddressV4{{10, 0, 0, 1}, 80}},
      {"[::1]:80", v6({0, 0, 0, 0, 0, 0, 0, 1}, 80)},
      {"[0:0:0:0:0:0:0:1]:80", v6({0, 0, 0, 0, 0, 0, 0, 1}, 80)},
      {"[::]:0", v6({}, 0)},
      {"[::ffff:10.0.0.1]:80", v6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}, 80)},
      {"[::1.2.3.4]:1", v6({0, 0, 0, 0, 0, 0, 0x0102, 0x0304}, 1)},
      {"[1:2:3:4:5:6:1.2.3.4]:9", v6({1, 2, 3, 4, 5, 6, 0x0102, 0x0304}, 9)},
      {"[1:2:3:4:5:6:7:8]:9", v6({1, 2, 3, 4, 5, 6, 7, 8}, 9)},
      {"[1::]:1", v6({1, 0, 0, 0, 0, 0, 0, 0}, 1)},
      {"[1:2:3:4:5:6::8]:1", v6({1, 2, 3, 4, 5, 6, 0, 8}, 1)},
      {"[ABCD:ef01::0000]:1", v6({0xabcd, 0xef01, 0, 0, 0, 0, 0, 0}, 1)},
      {"[FE80::1%7]:80", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 80, 7)},
      {"[fe80::1%4294967295]:1", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 1, 4294967295u)},
      {"[fe80::1%0]:1", v6({0xfe80, 0, 0, 0, 0, 0, 0, 1}, 1)},
  };
  for (const ParseCase& c : cases) {
    const auto parsed = parse_socket_address(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_EQ(parse_socket_address(format_socket_address(*parsed)), parsed) << c.text;
  }
}

TEST(ParseSocketAddress, RejectsEverythingElse) {
  const std::vector<const char*> rejected = {
      "",
      "127.0.0.1",
      "::1:80",
      "[::1]",
      "[::1]80",
      "[::1]:",
      "127.000.0.1:80",
      "127.0.0.01:80",
      "1.2.3:80",
      "1.2.3.4.5:80",
      "256.1.1.1:80",
      "1.2.3.4:65536",
      "1.2.3.4:99999999999999999999999",
      "1.2.3.4:",
      "1.2.3.4:-1",
      "1.2.3.4:+80",
      " 1.2.3.4:80",
      "1.2.3.4:80 ",
      "1.2.3.4 :80",
      "1..3.4:80",
      "localhost:80",
      "0x7f.0.0.1:80",
      "[::1]:80x",
      "[::1] :80",
      "[ ::1]:80",
      "[1:2:3:4:5:6:7]:1",
      "[1:2:3:4:5:6:7:8:9]:1",
      "[1:2:3:4:5:6:7::8]:1",
      "[1::2::3]:1",
      "[:::1]:1",
      "[:1::]:1",
      "[1::2:]:1",
      "[:1:2:3:4:5:6:7:8]:1",
      "[]:1",
      "[12345::]:1",
      "[::g]:1",
      "[1.2.3.4::]:1",
      "[::1.2.3.4:1]:1",
      "[1.2.3.4]:1",
      "[::ffff:01.2.3.4]:1",
      "[::ffff:1.2.3]:1",
      "[fe80::1%]:1",
      "[fe80::1%4294967296]:1",
      "[fe80::1%x]:1",
      "[fe80::1%1%2]:1",
      "[::1]:65536",
      "::ffff:127.0.0.1:80",
  };
  for (const char* text : rejected) {
    EXPECT_FALSE(parse_socket_address(text).has_value()) << text;
  }
}

TEST(SocketAddressEquality, FamilyAndEveryFieldCount) {
  const auto mapped = parse_socket_address("[::ffff:127.0.0.1]:80");
  const auto plain = parse_socket_address("127.0.0.1:80");
  const auto scoped = parse_socket_address("[::1%3]:80");
  ASSERT_TRUE(mapped && plain && scoped);
  EXPECT_NE(*mapped, *plain);
  EXPECT_NE(*scoped, *parse_socket_address("[::1]:80"));
}

}  // namespace
}  // namespace hostlens
