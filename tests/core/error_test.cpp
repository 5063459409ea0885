#include "hostlens/error.h"

#include <gtest/gtest.h>

#include "fake_kernel32.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;

TEST(ResultCode, MapsWin32CodesAndKeepsTheRest) {
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_last_error(5)), 0x80070005u);
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_last_error(87)), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_last_error(0x80004005)), 0x80004005u);
  EXPECT_EQ(hresult_from_last_error(0), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(hresult_from_last_error(0x12345)), 0x80072345u);
}

TEST(WindowsErrorText, AppendsTheCodeToTheTrimmedMessage) {
  FakeKernel32 api;
  api.messages[0x80070005] = u"Access is denied.\r\n";
  api.messages[0x80070057] = u"Trailing blanks \t\v\f \r\n";
  EXPECT_EQ(windows_error_text(api, static_cast<std::int32_t>(0x80070005)),
            "Access is denied. (0x80070005)");
  EXPECT_EQ(windows_error_text(api, static_cast<std::int32_t>(0x80070057)),
            "Trailing blanks (0x80070057)");
  EXPECT_EQ(api.local_frees, 2);
}

TEST(WindowsErrorText, IsTheCodeAloneWithoutAMessage) {
  FakeKernel32 api;
  EXPECT_EQ(windows_error_text(api, 0), "0x00000000");
  EXPECT_EQ(windows_error_text(api, static_cast<std::int32_t>(0x8007ABCD)), "0x8007ABCD");
  // NT status codes are looked up in ntdll, which has no message here.
  EXPECT_EQ(windows_error_text(api, static_cast<std::int32_t>(0xD0000022)), "0xD0000022");
}

TEST(OsErrorText, FormatsMessageAndCode) {
  FakeKernel32 api;
  api.messages[3] = u"The system cannot find the path specified.\r\n";
  api.messages[4] = {u'b', u'a', u'd', static_cast<char16_t>(0xD800)};
  EXPECT_EQ(os_error_text(api, IoError::from_os_code(3)),
            "The system cannot find the path specified. (os error 3)");
  EXPECT_EQ(os_error_text(api, IoError::from_os_code(4)),
            "OS Error 4 (FormatMessageW() returned invalid UTF-16) (os error 4)");
  EXPECT_EQ(os_error_text(api, IoError::from_os_code(-9)),
            "OS Error -9 (FormatMessageW() returned error 317) (os error -9)");
  EXPECT_EQ(os_error_text(api, IoError::described("path contains NUL")), "path contains NUL");
}

TEST(ErrorForms, DisplayAndDebugOfEachVariant) {
  struct Case {
    Error error;
    const char* display;
    const char* debug;
  };
  const Case cases[] = {
      {Error::parse("p"), "Parse error: p", "Parse(\"p\")"},
      {Error::sys_call("s"), "System call failed: s", "SysCall(\"s\")"},
      {Error::not_supported("n"), "Not supported on this platform: n", "NotSupported(\"n\")"},
      {Error::permission_denied("Cannot open process 4 for IO query"),
       "Permission denied: Cannot open process 4 for IO query",
       "PermissionDenied(\"Cannot open process 4 for IO query\")"},
      {Error::process_not_found(77), "Process not found: pid 77", "ProcessNotFound(77)"},
      {Error::netlink("x"), "Netlink error: x", "Netlink(\"x\")"},
      {Error::windows_api("GetProcessTimes(1234) failed: Access is denied. (0x80070005)"),
       "Windows API error: GetProcessTimes(1234) failed: Access is denied. (0x80070005)",
       "WindowsApi(\"GetProcessTimes(1234) failed: Access is denied. (0x80070005)\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  EXPECT_EQ(Error::io(IoError::described("gone")).display(), "IO error: gone");
}

TEST(DebugText, EscapesWhatCannotBeShownAsIs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "\"plain\""},
      {"say \"hi\" it's", "\"say \\\"hi\\\" it's\""},
      {"back\\slash", "\"back\\\\slash\""},
      {std::string("t\tr\rn\nz\0", 8), "\"t\\tr\\rn\\nz\\0\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"\xc2\x85 \xe2\x80\x8b", "\"\\u{85} \\u{200b}\""},
      {"e\xcc\x81", "\"e\\u{301}\""},
      {"Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "\"Gr\xc3\xbc\xc3\x9f \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quoted_debug_text(text), quoted) << text;
}

}  // namespace
}  // namespace hostlens
