// What the core relies on of the file search and of full path names.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "implementations.h"
#include "support/test_host.h"

namespace hostlens::contract {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Beyond the Basic Multilingual Plane too: a surrogate pair in UTF-16.
constexpr std::u16string_view kUnicodeName = u"\u00fcn\u00ef\u20ac-\U0001F600.txt";

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("hostlens-contract-" + std::to_string(random()));
    fs::create_directory(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

template <class Api>
class Kernel32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(scratch.path() / "a.txt") << "12345";
    std::ofstream(scratch.path() / "b.log") << "x";
    std::ofstream(scratch.path() / fs::path(kUnicodeName)) << "";
    fs::create_directory(scratch.path() / "sub");
  }

  win::HANDLE find_first(const fs::path& pattern, win::WIN32_FIND_DATAW& data) {
    return api_.FindFirstFileExW(pattern.u16string().c_str(), win::FindExInfoBasic, &data,
                                 win::FindExSearchNameMatch, nullptr, 0);
  }

  // The names a search finds, in the order found; the last error tells how
  // the search ended.
  std::vector<std::u16string> names_found(const fs::path& pattern) {
    std::vector<std::u16string> names;
    win::WIN32_FIND_DATAW data{};
    const win::HANDLE find = find_first(pattern, data);
    if (find == win::invalid_handle_value()) return names;
    do {
      names.emplace_back(data.cFileName);
      found[data.cFileName] = data;
    } while (api_.FindNextFileW(find, &data) != win::FALSE);
    const win::DWORD ending = api_.GetLastError();
    EXPECT_EQ(api_.FindClose(find), win::TRUE);
    last_error_after_listing = ending;
    return names;
  }

  Api api_;
  ScratchDirectory scratch;
  std::map<std::u16string, win::WIN32_FIND_DATAW> found;
  win::DWORD last_error_after_listing = 0;
};
TYPED_TEST_SUITE(Kernel32Files, Kernel32Implementations);

TYPED_TEST(Kernel32Files, ListsEveryEntryAndEndsWithNoMoreFiles) {
  const auto names = this->names_found(this->scratch.path() / "*");
  EXPECT_THAT(names, UnorderedElementsAre(u".", u"..", u"a.txt", u"b.log", u"sub",
                                          std::u16string(kUnicodeName)));
  EXPECT_EQ(this->last_error_after_listing, win::ERROR_NO_MORE_FILES);

  const win::WIN32_FIND_DATAW& file = this->found.at(u"a.txt");
  EXPECT_EQ(file.nFileSizeLow, 5u);
  EXPECT_EQ(file.nFileSizeHigh, 0u);
  EXPECT_EQ(file.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_GT(file.ftLastWriteTime.dwHighDateTime, 0u);
  EXPECT_NE(this->found.at(u"sub").dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TYPED_TEST(Kernel32Files, MatchesTheWildcardsOfThePattern) {
  EXPECT_THAT(this->names_found(this->scratch.path() / "?.txt"), UnorderedElementsAre(u"a.txt"));
  EXPECT_THAT(this->names_found(this->scratch.path() / "*.log"), UnorderedElementsAre(u"b.log"));
}

TYPED_TEST(Kernel32Files, FailsWithTheCodeOfWhatIsMissing) {
  auto& api = this->api_;
  const fs::path& dir = this->scratch.path();
  win::WIN32_FIND_DATAW data{};
  const win::HANDLE failed = win::invalid_handle_value();

  // No match: the core lists nothing.
  EXPECT_EQ(this->find_first(dir / "*.none", data), failed);
  EXPECT_EQ(api.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  // No such folder, and a file taken for a folder: the core reports an error.
  EXPECT_EQ(this->find_first(dir / "missing" / "*", data), failed);
  EXPECT_EQ(api.GetLastError(), win::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(this->find_first(dir / "a.txt" / "*", data), failed);
  EXPECT_NE(api.GetLastError(), win::ERROR_FILE_NOT_FOUND);
  EXPECT_NE(api.GetLastError(), win::ERROR_SUCCESS);
}

TYPED_TEST(Kernel32Files, FullPathNameResolvesDotsAndKeepsTheBufferContract) {
  auto& api = this->api_;
  const fs::path& dir = this->scratch.path();
  const std::u16string full = (dir / "b" / "de").u16string();
  const std::u16string dotted = (dir / "a" / ".." / "b" / "." / "de").u16string();

  std::vector<win::WCHAR> small(4);
  EXPECT_EQ(api.GetFullPathNameW(dotted.c_str(), 4, small.data(), nullptr), full.size() + 1);

  std::vector<win::WCHAR> exact(full.size() + 1);
  win::WCHAR* file_part = nullptr;
  ASSERT_EQ(api.GetFullPathNameW(dotted.c_str(), static_cast<win::DWORD>(exact.size()),
                                 exact.data(), &file_part),
            full.size());
  EXPECT_EQ(std::u16string(exact.data()), full);
  EXPECT_EQ(file_part, exact.data() + full.size() - 2);

  const std::u16string relative = u"sub";
  std::vector<win::WCHAR> buffer(4096);
  const win::DWORD length = api.GetFullPathNameW(
      relative.c_str(), static_cast<win::DWORD>(buffer.size()), buffer.data(), nullptr);
  EXPECT_EQ(std::u16string(buffer.data(), length), (fs::current_path() / "sub").u16string());

  EXPECT_EQ(
      api.GetFullPathNameW(u"", static_cast<win::DWORD>(buffer.size()), buffer.data(), nullptr),
      0u);
  if (!test_host::wine_lies_about("the last error of an empty name (left as it was)")) {
    EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_NAME);
  }
}

}  // namespace
}  // namespace hostlens::contract
