// The stand-in's readers of /proc/stat, /proc/diskstats and
// /proc/self/mountinfo, and the drive roots of a mount table, on sample
// texts.
#include <gtest/gtest.h>

#include "platform/linux/drive_roots.h"
#include "platform/linux/readers/host_counters.h"
#include "platform/linux/readers/mount_table.h"

namespace hostlens {
namespace {

using platform::linux_host::DriveRoots;
using platform::linux_host::mount_holding;
using platform::linux_host::parse_diskstats;
using platform::linux_host::parse_mountinfo;
using platform::linux_host::parse_proc_stat;

TEST(ParseProcStat, ListsProcessorsInOrderThenTheTotal) {
  const auto ticks = parse_proc_stat(
      "cpu  30 1 10 200 4 2 3 5 0 0\n"
      "cpu0 10 0 5 100 2 1 1 2 0 0\n"
      "cpu2 20 1 5 100 2 1 2 3 0 0\n"
      "intr 1 2 3\n"
      "cpufreq 7\n");
  ASSERT_EQ(ticks.size(), 3u);
  EXPECT_EQ(ticks[0].instance, "0");
  EXPECT_EQ(ticks[1].instance, "2");
  EXPECT_EQ(ticks[1].steal, 3u);
  EXPECT_EQ(ticks[2].instance, "_Total");
  EXPECT_EQ(ticks[2].total(), 255u);
}

TEST(ParseDiskstats, KeepsWholeDisksAndSumsThem) {
  const auto disks = parse_diskstats(
      " 254       0 vda 34213 8458 2457266 8666 4636 6851 1149648 2419 0 4068\n"
      " 254       1 vda1 34000 8000 2400000 8000 4000 6000 1100000 2000 0 4000\n"
      "   8       0 sdb 1 0 8 0 2 0 16 0 0 0\n",
      [](std::string_view name) { return name == "vda" || name == "sdb"; });
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].instance, "vda");
  EXPECT_EQ(disks[0].reads, 34213u);
  EXPECT_EQ(disks[0].writes, 4636u);
  EXPECT_EQ(disks[0].bytes_read, 2457266u * 512);
  EXPECT_EQ(disks[0].bytes_written, 1149648u * 512);
  EXPECT_EQ(disks[1].instance, "sdb");
  EXPECT_EQ(disks[2].instance, "_Total");
  EXPECT_EQ(disks[2].reads, 34214u);
  EXPECT_EQ(disks[2].bytes_written, (1149648u + 16u) * 512);
}

TEST(ParseMountinfo, DecodesEscapesAndFindsTheVisibleMount) {
  const auto table = parse_mountinfo(
      "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
      "40 27 0:45 / /mnt/my\\040disk rw shared:1 master:2 - fuse.sshfs me@host:/x rw\n"
      "41 27 0:46 / /mnt/my\\040disk rw - tmpfs tmpfs rw\n"
      "malformed line\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].major, 254u);
  EXPECT_EQ(table[1].mount_point, "/mnt/my disk");
  EXPECT_EQ(table[1].fs_type, "fuse.sshfs");
  EXPECT_EQ(table[1].source, "me@host:/x");
  const DriveRoots roots(table);
  EXPECT_EQ(roots.mount_of(u"/mnt/my disk")->fs_type, "tmpfs");  // mounted over
  EXPECT_EQ(roots.mount_of(u"/mnt"), nullptr);
  EXPECT_EQ(mount_holding(table, "/mnt/my disk/file")->fs_type, "tmpfs");
  EXPECT_EQ(mount_holding(table, "/mnt/my diskette")->fs_type, "ext4");
}

// Points that are not UTF-8 are listed with U+FFFD; a text that reads the
// same as one of them names the mount spelled exactly so, if there is one.
TEST(DriveRoots, ListsEachTextOnceAndNamesOneMountByIt) {
  const DriveRoots roots(
      parse_mountinfo("27 1 254:0 / / rw - ext4 /dev/vda rw\n"
                      "40 27 254:1 / /b\357\277\275 rw - xfs /dev/vdb rw\n"  // U+FFFD itself
                      "41 27 254:2 / /b\377 rw - vfat /dev/vdc rw\n"
                      "42 27 254:3 / /c\376 rw - btrfs /dev/vdd rw\n"
                      "43 27 254:4 / /c\377 rw - exfat /dev/vde rw\n"
                      "44 27 254:5 / /d rw - ext4 /dev/vdf rw\n"
                      "45 27 254:6 / /d rw - ext2 /dev/vdg rw\n"));
  EXPECT_EQ(roots.list(), std::u16string(u"/\0/b\uFFFD\0/c\uFFFD\0/d\0", 13));
  EXPECT_EQ(roots.mount_of(u"/b\uFFFD")->fs_type, "xfs");    // spelled exactly, mounted first
  EXPECT_EQ(roots.mount_of(u"/c\uFFFD")->fs_type, "exfat");  // the last that reads so
  EXPECT_EQ(roots.mount_of(u"/d")->fs_type, "ext2");
  EXPECT_EQ(roots.mount_of(u"/e"), nullptr);
}

}  // namespace
}  // namespace hostlens
