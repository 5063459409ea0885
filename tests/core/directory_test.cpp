#include "src/directory.h"

#include <gtest/gtest.h>

#include "fake_kernel32.h"
#include "src/path_rules.h"
#include "src/windows_error.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;
using namespace std::string_literals;

constexpr win::DWORD kDirectory = win::FILE_ATTRIBUTE_DIRECTORY;
constexpr win::DWORD kFile = win::FILE_ATTRIBUTE_NORMAL;
constexpr win::DWORD kReparsePoint = win::FILE_ATTRIBUTE_REPARSE_POINT;
// A reparse tag without the name-surrogate bit (data deduplication).
constexpr win::DWORD kDedupTag = 0x80000013;

win::WIN32_FIND_DATAW find_record(std::u16string_view name, win::DWORD attributes,
                                  std::uint64_t size = 0, win::DWORD tag = 0) {
  win::WIN32_FIND_DATAW data{};
  data.dwFileAttributes = attributes;
  data.nFileSizeHigh = static_cast<win::DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<win::DWORD>(size);
  data.dwReserved0 = tag;
  std::copy(name.begin(), name.end(), data.cFileName);
  return data;
}

std::vector<std::string> names_of(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// A listing of b.txt, src, A.txt and Docs, with the dot entries.
FakeKernel32 host_with_mixed_entries() {
  FakeKernel32 host;
  host.find_records = {
      find_record(u".", kDirectory),   find_record(u"..", kDirectory),
      find_record(u"b.txt", kFile, 2), find_record(u"src", kDirectory),
      find_record(u"A.txt", kFile, 1), find_record(u"Docs", kDirectory),
  };
  host.messages[3] = u"The system cannot find the path specified.\r\n";
  host.messages[5] = u"Access is denied.\r\n";
  return host;
}

TEST(MakeDirEntry, DirectoryFlagAndSizeFollowTheAttributes) {
  struct Case {
    const char* what;
    win::WIN32_FIND_DATAW data;
    bool is_dir;
    std::uint64_t size;
  };
  const Case cases[] = {
      {"file", find_record(u"f", kFile, 5), false, 5},
      {"file over 4 GiB", find_record(u"f", kFile, 0x1'0000'0005), false, 0x1'0000'0005},
      {"directory with a reported size", find_record(u"d", kDirectory, 4096), true, 0},
      {"directory symbolic link",
       find_record(u"l", kDirectory | kReparsePoint, 12, win::IO_REPARSE_TAG_SYMLINK), false, 12},
      {"junction",
       find_record(u"j", kDirectory | kReparsePoint, 0, win::IO_REPARSE_TAG_MOUNT_POINT), false, 0},
      {"reparse point that is no link", find_record(u"d", kDirectory | kReparsePoint, 9, kDedupTag),
       true, 0},
  };
  for (const Case& c : cases) {
    const DirEntry entry = make_dir_entry("dir", c.data, PathStyle::Posix);
    EXPECT_EQ(entry.is_dir, c.is_dir) << c.what;
    EXPECT_EQ(entry.size, c.size) << c.what;
  }
}

TEST(MakeDirEntry, ReplacesAnUnpairedSurrogateInNameAndPath) {
  const char16_t name[] = {u'a', static_cast<char16_t>(0xD800), u'b', 0};
  const DirEntry entry = make_dir_entry("/d", find_record(name, kFile), PathStyle::Posix);
  EXPECT_EQ(entry.name,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(entry.path,
            "/d/a\xEF\xBF\xBD"
            "b");
}

TEST(SortDirEntries, PutsDirectoriesFirstThenOrdersNamesByBytes) {
  std::vector<DirEntry> entries = {
      {.name = "b.txt"},    {.name = "src", .is_dir = true},
      {.name = "A.txt"},    {.name = "Docs", .is_dir = true},
      {.name = "\xC3\xA9"},  // é sorts after every ASCII name
      {.name = "ab"},       {.name = "a"},
  };
  sort_dir_entries(entries);
  EXPECT_EQ(names_of(entries),
            (std::vector<std::string>{"Docs", "src", "A.txt", "a", "ab", "b.txt", "\xC3\xA9"}));
}

TEST(ListDir, SkipsDotEntriesSortsAndJoinsWithTheHostSeparator) {
  for (const char* path : {"/data", "/data/"}) {
    FakeKernel32 host = host_with_mixed_entries();
    const auto listed = list_dir(host, path, PathStyle::Posix);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(names_of(listed.value()),
              (std::vector<std::string>{"Docs", "src", "A.txt", "b.txt"}));
    EXPECT_EQ(listed.value()[0].path, "/data/Docs");
    EXPECT_EQ(listed.value()[3].size, 2u);
    EXPECT_EQ(host.find_patterns, std::vector<std::u16string>{u"/data/*"});
    EXPECT_EQ(host.open_searches, 0);
  }
}

TEST(ListDir, WindowsPatternsAndEntryPaths) {
  struct Case {
    const char* path;
    std::u16string pattern;
    const char* first_path;
  };
  const Case cases[] = {
      {"C:\\data", u"C:\\data\\*", "C:\\data\\Docs"},
      {"C:\\data\\", u"C:\\data\\*", "C:\\data\\Docs"},
      {"C:", u"\\\\?\\C:\\work\\*", "C:Docs"},
      {"sub", u"\\\\?\\C:\\work\\sub\\*", "sub\\Docs"},
      {"\\\\server\\share", u"\\\\server\\share\\*", "\\\\server\\share\\Docs"},
  };
  for (const Case& c : cases) {
    FakeKernel32 host = host_with_mixed_entries();
    host.full_paths[u"C:*"] = u"C:\\work\\*";
    host.full_paths[u"sub\\*"] = u"C:\\work\\sub\\*";
    const auto listed = list_dir(host, c.path, PathStyle::Windows);
    ASSERT_TRUE(listed.ok()) << c.path;
    EXPECT_EQ(host.find_patterns, std::vector<std::u16string>{c.pattern}) << c.path;
    EXPECT_EQ(listed.value()[0].path, c.first_path);
  }
}

TEST(ListDir, GrowsTheFullPathBufferToTheReportedSize) {
  FakeKernel32 host = host_with_mixed_entries();
  const std::u16string full = u"C:\\" + std::u16string(600, u'd') + u"\\*";
  host.full_paths[u"rel\\*"] = full;
  ASSERT_TRUE(list_dir(host, "rel", PathStyle::Windows).ok());
  EXPECT_EQ(host.full_path_buffer_sizes, (std::vector<win::DWORD>{512, 606}));
  EXPECT_EQ(host.find_patterns, std::vector<std::u16string>{u"\\\\?\\" + full});
}

TEST(ListDir, FailuresCarryTheSystemText) {
  struct Case {
    const char* what;
    std::string path;
    win::DWORD find_first_error;
    win::DWORD find_end_error;
    std::string message;
  };
  const Case cases[] = {
      {"missing directory", "/missing", 3, 18,
       "The system cannot find the path specified. (os error 3)"},
      {"NUL in the path", "a\0b"s, 0, 18, "strings passed to WinAPI cannot contain NULs"s},
      {"failure in the middle", "/data", 0, 5, "Access is denied. (os error 5)"},
      {"full path fails", "rel", 3, 18, "The system cannot find the path specified. (os error 3)"},
  };
  for (const Case& c : cases) {
    FakeKernel32 host = host_with_mixed_entries();
    host.find_first_error = c.find_first_error;
    host.find_end_error = c.find_end_error;
    const PathStyle style = c.path == "rel" ? PathStyle::Windows : PathStyle::Posix;
    const auto listed = list_dir(host, c.path, style);
    ASSERT_FALSE(listed.ok()) << c.what;
    EXPECT_EQ(os_error_text(host, listed.error()), c.message) << c.what;
    EXPECT_EQ(host.open_searches, 0) << c.what;
  }
}

TEST(ListDir, NoMatchingFileIsAnEmptyListing) {
  FakeKernel32 host;
  host.find_first_error = win::ERROR_FILE_NOT_FOUND;
  const auto listed = list_dir(host, "/empty", PathStyle::Posix);
  ASSERT_TRUE(listed.ok());
  EXPECT_TRUE(listed.value().empty());
}

TEST(WindowsPath, JoinsWithABackslashUnlessOneIsThere) {
  const std::vector<std::tuple<const char*, const char*>> cases = {
      {"C:\\data", "C:\\data\\x"},
      {"C:\\data\\", "C:\\data\\x"},
      {"C:/data/", "C:/data/x"},
      {"C:", "C:x"},
      {"c:", "c:x"},
      {"sub", "sub\\x"},
      {"", "x"},
      {"1:", "1:\\x"},
  };
  for (const auto& [directory, joined] : cases) {
    EXPECT_EQ(windows_path::join(directory, "x"), joined) << directory;
  }
}

TEST(PosixPath, JoinsWithASlashUnlessOneIsThere) {
  EXPECT_EQ(posix_path::join("/tmp/x", "n"), "/tmp/x/n");
  EXPECT_EQ(posix_path::join("/tmp/x/", "n"), "/tmp/x/n");
  EXPECT_EQ(posix_path::join("/", "n"), "/n");
  EXPECT_EQ(posix_path::join("", "n"), "n");
  EXPECT_EQ(posix_path::join("a\\", "n"), "a\\/n");
}

TEST(WindowsPath, OnlyShortDrivePathsAndUncPathsAreUsedAsTheyAre) {
  const std::u16string long_tail(250, u'x');
  const std::vector<std::pair<std::u16string, bool>> cases = {
      {u"C:\\data\\*", true},
      {u"C:/data/*", true},
      {u"\\\\server\\share\\*", true},
      {u"//server/share/*", true},
      {u"\\\\.\\C:\\x\\*", true},
      {u"\\\\?\\C:\\" + long_tail, true},
      {u"\\??\\C:\\" + long_tail, true},
      {u"sub\\*", false},
      {u"\\data\\*", false},
      {u"C:data\\*", false},
      {u"C:\\" + long_tail, false},
      {u"\\\\server\\" + long_tail, false},
      {u"C:\\" + std::u16string(243, u'x'), true},  // 246 units, 247 with the NUL
      {u"C:\\" + std::u16string(244, u'x'), false},
  };
  for (const auto& [pattern, usable] : cases) {
    EXPECT_EQ(windows_path::usable_as_is(pattern), usable) << pattern.size();
  }
}

TEST(WindowsPath, ExtendedLengthFormOfAnAbsolutePath) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"C:\\data\\*", u"\\\\?\\C:\\data\\*"},
      {u"\\\\.\\C:\\data\\*", u"\\\\?\\C:\\data\\*"},
      {u"\\\\?\\C:\\data\\*", u"\\\\?\\C:\\data\\*"},
      {u"\\??\\C:\\data\\*", u"\\??\\C:\\data\\*"},
      {u"\\\\server\\share\\*", u"\\\\?\\UNC\\server\\share\\*"},
      {u"relative\\*", u"relative\\*"},
  };
  for (const auto& [full, extended] : cases) {
    EXPECT_EQ(windows_path::extended_length_form(full), extended);
  }
}

}  // namespace
}  // namespace hostlens
