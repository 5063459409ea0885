// What the core relies on of the processor topology, the memory status and
// the drive and volume queries.
#include <gmock/gmock.h>

#include <bit>
#include <filesystem>
#include <thread>
#include <vector>

#include "implementations.h"

namespace hostlens::contract {
namespace {

namespace fs = std::filesystem;

template <class Api>
class Kernel32System : public ::testing::Test {
 protected:
  // The drive roots, from the two-call read of the drive strings.
  std::vector<std::u16string> drive_roots() {
    const win::DWORD needed = api_.GetLogicalDriveStringsW(0, nullptr);
    EXPECT_GT(needed, 1u);
    std::vector<win::WCHAR> buffer(needed, u'x');
    const win::DWORD length = api_.GetLogicalDriveStringsW(needed, buffer.data());
    EXPECT_EQ(length, needed - 1);  // the list's final NUL is not counted
    EXPECT_EQ(buffer[needed - 1], u'\0');
    std::vector<std::u16string> roots;
    for (std::size_t at = 0; at < length;) {
      roots.emplace_back(buffer.data() + at);
      at += roots.back().size() + 1;
    }
    return roots;
  }

  Api api_;
};
TYPED_TEST_SUITE(Kernel32System, Kernel32Implementations);

TYPED_TEST(Kernel32System, ProcessorRecordsFollowASizeQueryAndCoverEveryProcessor) {
  auto& api = this->api_;
  win::DWORD length = 0;
  EXPECT_EQ(api.GetLogicalProcessorInformation(nullptr, &length), win::FALSE);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(length, 0u);
  ASSERT_EQ(length % sizeof(win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION), 0u);

  std::vector<win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records(
      length / sizeof(win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION));
  ASSERT_EQ(api.GetLogicalProcessorInformation(records.data(), &length), win::TRUE);
  win::ULONG_PTR cores_mask = 0;
  int cores = 0;
  for (const auto& record : records) {
    if (record.Relationship != win::RelationProcessorCore) continue;
    ++cores;
    EXPECT_EQ(cores_mask & record.ProcessorMask, 0u) << "each processor in one core";
    cores_mask |= record.ProcessorMask;
  }
  EXPECT_GT(cores, 0);
  EXPECT_EQ(static_cast<unsigned>(std::popcount(cores_mask)), std::thread::hardware_concurrency());
}

TYPED_TEST(Kernel32System, MemoryStatusNeedsItsLengthAndHoldsPlausibleFigures) {
  auto& api = this->api_;
  win::MEMORYSTATUSEX status{};
  EXPECT_EQ(api.GlobalMemoryStatusEx(&status), win::FALSE);
  EXPECT_EQ(api.GetLastError(), win::ERROR_INVALID_PARAMETER);

  status.dwLength = sizeof(status);
  ASSERT_EQ(api.GlobalMemoryStatusEx(&status), win::TRUE);
  EXPECT_GT(status.ullAvailPhys, 0u);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);
}

TYPED_TEST(Kernel32System, EveryDriveRootAnswersItsTypeSpaceAndVolume) {
  auto& api = this->api_;
  const auto roots = this->drive_roots();
  ASSERT_FALSE(roots.empty());
  int fixed = 0;
  for (const std::u16string& root : roots) {
    if (api.GetDriveTypeW(root.c_str()) == win::DRIVE_FIXED) ++fixed;
  }
  EXPECT_GT(fixed, 0);

  // The root of the drive that holds the temporary folder, as the list
  // spells it: the longest root that starts the folder's path.
  const std::u16string temp = fs::temp_directory_path().u16string();
  std::u16string root;
  for (const std::u16string& candidate : roots) {
    if (temp.starts_with(candidate) && candidate.size() > root.size()) root = candidate;
  }
  ASSERT_FALSE(root.empty());
  win::ULARGE_INTEGER available{}, total{}, free{};
  ASSERT_EQ(api.GetDiskFreeSpaceExW(root.c_str(), &available, &total, &free), win::TRUE);
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  EXPECT_LE(available.QuadPart, free.QuadPart);

  std::vector<win::WCHAR> file_system(win::MAX_PATH + 1);
  win::DWORD flags = 0;
  ASSERT_EQ(
      api.GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags,
                                file_system.data(), static_cast<win::DWORD>(file_system.size())),
      win::TRUE);
  EXPECT_NE(file_system[0], u'\0');
}

TYPED_TEST(Kernel32System, AFolderIsNoDriveRoot) {
  auto& api = this->api_;
  const std::u16string folder =
      (fs::temp_directory_path() / "hostlens-no-such-root" / "").u16string();
  EXPECT_EQ(api.GetDriveTypeW(folder.c_str()), win::DRIVE_NO_ROOT_DIR);
}

}  // namespace
}  // namespace hostlens::contract
