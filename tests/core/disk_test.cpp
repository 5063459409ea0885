#include "src/disk.h"

#include <gtest/gtest.h>

#include "fake_kernel32.h"

namespace hostlens {
namespace {

using testing::FakeKernel32;
using Space = FakeKernel32::FakeSpace;
using Volume = FakeKernel32::FakeVolume;

TEST(ListDisks, ListsFixedAndRemovableVolumesWithTheirFigures) {
  FakeKernel32 api;
  api.drive_strings =
      std::u16string(u"A:\\\0C:\\\0\0D:\\\0E:\\\0F:\\\0G:\\\0N:\\\0R:\\\0U:\\\0Z:\\\0", 41);
  api.volumes[u"A:\\"] =
      Volume{.type = win::DRIVE_REMOVABLE,
             .space = Space{.available_to_caller = 5, .total = 10, .total_free = 5},
             .file_system = u"FAT32"};
  api.volumes[u"C:\\"] =
      Volume{.space = Space{.available_to_caller = 200, .total = 1000, .total_free = 250},
             .file_system = u"NTFS"};
  api.volumes[u"D:\\"] = Volume{.type = win::DRIVE_CDROM, .space = Space{.total = 1}};
  api.volumes[u"E:\\"] = Volume{.type = win::DRIVE_REMOTE, .space = Space{.total = 1}};
  api.volumes[u"F:\\"] = Volume{.type = win::DRIVE_RAMDISK, .space = Space{.total = 1}};
  api.volumes[u"G:\\"] = Volume{.type = win::DRIVE_UNKNOWN, .space = Space{.total = 1}};
  // N: is no root at all; R: is a removable drive without media.
  api.volumes[u"R:\\"] = Volume{.type = win::DRIVE_REMOVABLE, .space = std::nullopt};
  api.volumes[u"U:\\"] =
      Volume{.space = Space{.available_to_caller = 1, .total = 8, .total_free = 2},
             .file_system = std::nullopt};
  api.volumes[u"Z:\\"] = Volume{.space = Space{}, .file_system = u"ReFS"};

  const auto disks = list_disks(api);
  ASSERT_TRUE(disks.ok());
  ASSERT_EQ(disks.value().size(), 4u);
  const auto& [a, c, u, z] =
      std::tie(disks.value()[0], disks.value()[1], disks.value()[2], disks.value()[3]);
  EXPECT_EQ(a.device, "A:\\");
  EXPECT_EQ(a.fs_type, "FAT32");
  EXPECT_EQ(c.device, "C:\\");
  EXPECT_EQ(c.mount_point, c.device);
  EXPECT_EQ(c.fs_type, "NTFS");
  EXPECT_EQ(c.total_bytes, 1000u);
  EXPECT_EQ(c.used_bytes, 750u);
  EXPECT_EQ(c.available_bytes, 200u);
  EXPECT_EQ(c.usage_percent, 75.0);
  EXPECT_EQ(u.fs_type, "Unknown");  // listed with its figures all the same
  EXPECT_EQ(u.used_bytes, 6u);
  EXPECT_EQ(z.total_bytes, 0u);
  EXPECT_EQ(z.usage_percent, 0.0);
}

TEST(ListDisks, ReadsADriveListLongerThanTheFirstBufferWhole) {
  FakeKernel32 api;
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    // Long mount-point-like roots push the list past 256 units.
    const std::u16string root = std::u16string(1, letter) + u":\\" + std::u16string(20, u'd');
    api.drive_strings += root + u'\0';
    api.volumes[root] = Volume{.space = Space{.total = 1}, .file_system = u"NTFS"};
  }
  ASSERT_GT(api.drive_strings.size(), 256u);

  const auto disks = list_disks(api);
  ASSERT_TRUE(disks.ok());
  EXPECT_EQ(disks.value().size(), 26u);
  EXPECT_EQ(disks.value().back().device, "Z:\\" + std::string(20, 'd'));
  const auto needed = static_cast<win::DWORD>(api.drive_strings.size() + 1);
  EXPECT_EQ(api.drive_buffer_lengths, (std::vector<win::DWORD>{256, needed}));
}

TEST(ListDisks, AFailedDriveListIsAnErrorAndAnEmptyOneIsNot) {
  FakeKernel32 api;
  api.drive_strings_fail = true;
  const auto failed = list_disks(api);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().debug(), "WindowsApi(\"GetLogicalDriveStringsW failed\")");

  FakeKernel32 no_local_drives;
  no_local_drives.drive_strings = std::u16string(u"\\\\server\\share\\\0", 16);
  const auto none = list_disks(no_local_drives);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

TEST(ListDisks, EveryDriveAndVolumeCallOfAQueryIsInOneBracket) {
  FakeKernel32 api;
  api.drive_strings = std::u16string(u"C:\\\0D:\\\0", 8);
  api.volumes[u"C:\\"] = Volume{.space = Space{.total = 1}, .file_system = u"NTFS"};
  api.volumes[u"D:\\"] = Volume{.space = Space{.total = 1}, .file_system = u"NTFS"};

  ASSERT_TRUE(list_disks(api).ok());
  EXPECT_EQ(api.volume_queries_begun, 1);
  EXPECT_EQ(api.volume_query_depth, 0);
  // The list, then type, space and file system of each drive.
  EXPECT_EQ(api.volume_call_depths, std::vector<int>(7, 1));

  api.drive_strings_fail = true;
  EXPECT_FALSE(list_disks(api).ok());
  EXPECT_EQ(api.volume_query_depth, 0);  // closed on the failing path too
}

TEST(ListDisks, AFailedDriveListNamesItsCause) {
  FakeKernel32 api;
  api.drive_strings_fail = true;
  api.drive_strings_error = win::ERROR_TOO_MANY_OPEN_FILES;
  api.messages[0x80070004] = u"The system cannot open the file.\r\n";

  const auto failed = list_disks(api);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().debug(),
            "WindowsApi(\"GetLogicalDriveStringsW failed: The system cannot open the file. "
            "(0x80070004)\")");
}

// A drive whose space cannot be read is left out, unless the host lacks what
// any call needs: then the list would look whole while it is short.
TEST(ListDisks, ASpaceFailureLeavesTheDriveOutUnlessTheHostLacksResources) {
  struct Case {
    win::DWORD space_error;
    const char* failure;  // nullptr: C: is left out and D: listed
  };
  const Case cases[] = {
      {win::ERROR_NOT_READY, nullptr},
      {win::ERROR_ACCESS_DENIED, nullptr},
      {win::ERROR_PATH_NOT_FOUND, nullptr},
      {win::ERROR_TOO_MANY_OPEN_FILES,
       "GetDiskFreeSpaceExW(C:\\) failed: The system cannot open the file. (0x80070004)"},
      {win::ERROR_NOT_ENOUGH_MEMORY,
       "GetDiskFreeSpaceExW(C:\\) failed: Not enough memory resources are available to process "
       "this command. (0x80070008)"},
      {win::ERROR_OUTOFMEMORY, "GetDiskFreeSpaceExW(C:\\) failed: 0x8007000E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space_error);
    FakeKernel32 api;
    api.messages[0x80070004] = u"The system cannot open the file.\r\n";
    api.messages[0x80070008] =
        u"Not enough memory resources are available to process this command.\r\n";
    api.drive_strings = std::u16string(u"C:\\\0D:\\\0", 8);
    api.volumes[u"C:\\"] = Volume{.space = std::nullopt, .space_error = c.space_error};
    api.volumes[u"D:\\"] = Volume{.space = Space{.total = 1}, .file_system = u"NTFS"};

    const auto disks = list_disks(api);
    if (c.failure == nullptr) {
      ASSERT_TRUE(disks.ok());
      ASSERT_EQ(disks.value().size(), 1u);
      EXPECT_EQ(disks.value()[0].device, "D:\\");
    } else {
      ASSERT_FALSE(disks.ok());
      EXPECT_EQ(disks.error().kind(), Error::Kind::WindowsApi);
      EXPECT_EQ(disks.error().text(), c.failure);
    }
  }
}

}  // namespace
}  // namespace hostlens
