// The drive and volume stand-in inside and outside a bracketed query, in a
// mount namespace of the test's own (root only), where mounts can change
// between two calls.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/kernel32.h"
#include "support/text.h"

namespace hostlens {
namespace {

using platform::HostKernel32;

class LinuxVolumes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    // Only this thread, and the threads it starts, see the new namespace.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    std::string pattern = "/tmp/hostlens-volumes-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    point_ = pattern;
  }

  void TearDown() override {
    if (point_.empty()) return;
    ::umount2(point_.c_str(), MNT_DETACH);
    ::rmdir(point_.c_str());
  }

  void mount_tmpfs() {
    ASSERT_EQ(::mount("hostlens-test", point_.c_str(), "tmpfs", 0, "size=64k"), 0);
  }

  std::u16string drive_list(win::DWORD size) {
    std::vector<win::WCHAR> buffer(size, u'x');
    const win::DWORD length = api_.GetLogicalDriveStringsW(size, buffer.data());
    if (length >= size) return {};
    return std::u16string(buffer.data(), length);
  }

  HostKernel32 api_;
  std::string point_;
};

TEST_F(LinuxVolumes, InsideABracketEveryCallAnswersFromOneReadingOfTheTable) {
  const std::u16string point = utf8_to_utf16(point_);
  api_.begin_volume_query();
  const win::DWORD needed = api_.GetLogicalDriveStringsW(0, nullptr);
  mount_tmpfs();
  const std::u16string listed = drive_list(needed);
  EXPECT_EQ(listed.size(), needed - 1u);  // the size asked for still fits
  EXPECT_EQ(listed.find(point + u'\0'), std::u16string::npos);
  EXPECT_EQ(api_.GetDriveTypeW(point.c_str()), win::DRIVE_NO_ROOT_DIR);
  api_.end_volume_query();

  // The next query reads the table again.
  EXPECT_EQ(api_.GetDriveTypeW(point.c_str()), win::DRIVE_RAMDISK);
  api_.begin_volume_query();
  EXPECT_NE(drive_list(needed + static_cast<win::DWORD>(point.size()) + 1).find(point + u'\0'),
            std::u16string::npos);
  api_.end_volume_query();
}

TEST_F(LinuxVolumes, BracketsNestAndTheOutermostEndsTheReading) {
  const std::u16string point = utf8_to_utf16(point_);
  api_.begin_volume_query();
  api_.begin_volume_query();
  EXPECT_EQ(api_.GetDriveTypeW(point.c_str()), win::DRIVE_NO_ROOT_DIR);
  mount_tmpfs();
  api_.end_volume_query();
  EXPECT_EQ(api_.GetDriveTypeW(point.c_str()), win::DRIVE_NO_ROOT_DIR);  // the outer one's
  api_.end_volume_query();
  EXPECT_EQ(api_.GetDriveTypeW(point.c_str()), win::DRIVE_RAMDISK);
}

}  // namespace
}  // namespace hostlens
