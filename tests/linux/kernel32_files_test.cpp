// What the Linux stand-in's file search and full path names answer beyond
// the contract (contract/kernel32_files_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/kernel32.h"

namespace hostlens {
namespace {

using platform::HostKernel32;

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostlens-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::u16string u16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

std::u16string name_of(const win::WIN32_FIND_DATAW& data) {
  return std::u16string(data.cFileName);
}

// Windows marks new files as ready for archiving; the stand-in has no such
// flag to give, so plain files carry the "normal" attribute alone.
TEST(LinuxFileSearch, PlainFilesAreNormal) {
  ScratchDirectory scratch;
  std::ofstream(scratch.path() / "a.txt") << "12345";
  HostKernel32 api;
  win::WIN32_FIND_DATAW data{};
  const std::u16string pattern = u16((scratch.path() / "a.txt").string());
  const win::HANDLE find = api.FindFirstFileExW(pattern.c_str(), win::FindExInfoBasic, &data,
                                                win::FindExSearchNameMatch, nullptr, 0);
  ASSERT_NE(find, win::invalid_handle_value());
  EXPECT_EQ(name_of(data), u"a.txt");
  EXPECT_EQ(data.dwFileAttributes, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(api.FindClose(find), win::TRUE);
}

// The names a search with the pattern finds, in directory order.
std::vector<std::u16string> found(HostKernel32& api, const std::filesystem::path& directory,
                                  const std::string& pattern) {
  std::vector<std::u16string> names;
  win::WIN32_FIND_DATAW data{};
  const std::u16string search = u16((directory / pattern).string());
  const win::HANDLE find = api.FindFirstFileExW(search.c_str(), win::FindExInfoBasic, &data,
                                                win::FindExSearchNameMatch, nullptr, 0);
  if (find == win::invalid_handle_value()) return names;
  do {
    names.push_back(name_of(data));
  } while (api.FindNextFileW(find, &data) == win::TRUE);
  api.FindClose(find);
  return names;
}

TEST(LinuxFileSearch, WildcardsInTheNamesAreOrdinaryCharacters) {
  ScratchDirectory scratch;
  for (const char* name : {"*", "*.log", "a.log", "?", "ab", "a*b"}) {
    std::ofstream(scratch.path() / name).put('x');
  }
  HostKernel32 api;
  const auto sorted_found = [&](const std::string& pattern) {
    auto names = found(api, scratch.path(), pattern);
    std::sort(names.begin(), names.end());
    return names;
  };
  using Names = std::vector<std::u16string>;
  EXPECT_EQ(sorted_found("*"), (Names{u"*", u"*.log", u".", u"..", u"?", u"a*b", u"a.log", u"ab"}));
  EXPECT_EQ(sorted_found("*.log"), (Names{u"*.log", u"a.log"}));
  EXPECT_EQ(sorted_found("?"), (Names{u"*", u".", u"?"}));
  EXPECT_EQ(sorted_found("a*"), (Names{u"a*b", u"a.log", u"ab"}));
  EXPECT_EQ(sorted_found("**b"), (Names{u"a*b", u"ab"}));
}

TEST(LinuxFullPathName, ResolvesDotsAndSeparatorsOnTheText) {
  HostKernel32 api;
  const auto full = [&](std::u16string_view path) {
    std::u16string buffer(4096, u'\0');
    const win::DWORD length =
        api.GetFullPathNameW(std::u16string(path).c_str(), static_cast<win::DWORD>(buffer.size()),
                             buffer.data(), nullptr);
    buffer.resize(length);
    return buffer;
  };
  EXPECT_EQ(full(u"/a/b/../c/./d"), u"/a/c/d");
  EXPECT_EQ(full(u"//a///b/"), u"/a/b/");
  EXPECT_EQ(full(u"/../.."), u"/");
  EXPECT_EQ(full(u"sub/*"), u16(std::filesystem::current_path().string()) + u"/sub/*");

  std::array<win::WCHAR, 8> buffer{};
  win::WCHAR* file_part = buffer.data();
  EXPECT_EQ(api.GetFullPathNameW(u"/abc/", 8, buffer.data(), &file_part), 5u);
  EXPECT_EQ(file_part, nullptr);  // a trailing separator: no file part
}

}  // namespace
}  // namespace hostlens
