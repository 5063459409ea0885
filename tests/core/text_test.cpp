#include "support/text.h"

#include <gtest/gtest.h>

namespace hostlens {
namespace {

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogates) {
  const std::u16string paired = {u'a', 0xD83D, 0xDE00, u'b'};
  EXPECT_EQ(utf16_to_utf8(paired),
            "a\xf0\x9f\x98\x80"
            "b");
  const std::u16string lone_high = {u'a', 0xD83D, u'b'};
  EXPECT_EQ(utf16_to_utf8(lone_high),
            "a\xef\xbf\xbd"
            "b");
  const std::u16string lone_low = {0xDE00};
  EXPECT_EQ(utf16_to_utf8(lone_low), "\xef\xbf\xbd");
  EXPECT_FALSE(utf16_to_utf8_strict(lone_low).has_value());
  EXPECT_EQ(utf16_to_utf8_strict(paired), utf16_to_utf8(paired));
}

TEST(Utf8ToUtf16, ReplacesEachInvalidSequence) {
  EXPECT_EQ(utf8_to_utf16("caf\xc3\xa9"), u"caf\u00e9");
  EXPECT_EQ(utf8_to_utf16("a\xff"
                          "b"),
            u"a\ufffdb");
  EXPECT_EQ(utf8_to_utf16("\xe2\x82"), u"\ufffd");                  // truncated sequence
  EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\ufffd\ufffd\ufffd");  // encoded surrogate
  EXPECT_EQ(utf8_to_utf16("\xf0\x9f\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace hostlens
