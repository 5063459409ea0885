// Host resources through the core on the Win32 layer: memory, drives, a
// directory with Unicode names, error texts, the processor, and the
// performance counters.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "src/cpu_info.h"
#include "src/directory.h"
#include "src/disk.h"
#include "src/memory.h"
#include "src/performance_counters.h"
#include "src/windows_error.h"
#include "support/test_host.h"
#include "support/text.h"
#include "support/wine_stub.h"

namespace hostlens {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

TEST(Win32Resources, MemoryFigures) {
  const auto memory = read_memory_info();
  ASSERT_TRUE(memory.ok());
  EXPECT_GT(memory.value().total, 0u);
  EXPECT_LE(memory.value().available, memory.value().total);
  EXPECT_EQ(memory.value().used, memory.value().total - memory.value().available);
}

TEST(Win32Resources, TheSystemDriveIsListedWithItsSpace) {
  const auto disks = list_disks();
  ASSERT_TRUE(disks.ok());
  const auto system_drive =
      std::find_if(disks.value().begin(), disks.value().end(),
                   [](const DiskInfo& disk) { return disk.mount_point == "C:\\"; });
  ASSERT_NE(system_drive, disks.value().end());
  EXPECT_EQ(system_drive->device, "C:\\");
  EXPECT_FALSE(system_drive->fs_type.empty());
  EXPECT_GT(system_drive->total_bytes, 0u);
  EXPECT_LE(system_drive->available_bytes, system_drive->total_bytes);
}

TEST(Win32Resources, ADirectoryWithUnicodeNamesIsListedWhole) {
  const std::u16string unicode = u"\u00fcn\u00ef\u20ac-\U0001F600";
  const fs::path dir =
      fs::temp_directory_path() / ("hostlens-win32-" + std::to_string(std::random_device()()));
  fs::create_directories(dir / fs::path(unicode));
  std::ofstream(dir / fs::path(unicode + u".txt")) << "12345";
  const std::string dir_text = utf16_to_utf8(dir.u16string());

  const auto entries = list_dir(dir_text);
  fs::remove_all(dir);
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries.value().size(), 2u);
  std::map<std::string, DirEntry> by_name;
  for (const DirEntry& entry : entries.value()) by_name[entry.name] = entry;
  const std::string file = utf16_to_utf8(unicode + u".txt");
  ASSERT_TRUE(by_name.contains(file));
  EXPECT_EQ(by_name[file].size, 5u);
  EXPECT_FALSE(by_name[file].is_dir);
  EXPECT_EQ(by_name[file].path, dir_text + "\\" + file);
  ASSERT_TRUE(by_name.contains(utf16_to_utf8(unicode)));
  EXPECT_TRUE(by_name[utf16_to_utf8(unicode)].is_dir);

  const auto missing = list_dir(dir_text);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(os_error_text(missing.error()), HasSubstr("(os error 3)"));
}

TEST(Win32Resources, ErrorTextsComeFromTheSystem) {
  const std::string denied = windows_error_text(hresult_from_last_error(5));
  EXPECT_THAT(denied, EndsWith(" (0x80070005)"));
  EXPECT_THAT(denied, HasSubstr("denied"));
  EXPECT_EQ(windows_error_text(static_cast<std::int32_t>(0x8007FFFF)),
            "0x8007FFFF");  // no message: the code alone

  EXPECT_THAT(os_error_text(IoError::from_os_code(2)), EndsWith(" (os error 2)"));
  const std::string nt_text =
      os_error_text(IoError::from_os_code(static_cast<std::int32_t>(0xC0000022)));
  if (!test_host::wine_lies_about("NTSTATUS texts (ntdll carries no message table)")) {
    EXPECT_THAT(nt_text, ::testing::Not(HasSubstr("FormatMessageW() returned error")));
  }
}

TEST(Win32Resources, TheProcessorIsIdentified) {
  const auto cpu = read_cpu_info();
  ASSERT_TRUE(cpu.ok());
  EXPECT_GT(cpu.value().logical_cores, 0u);
  EXPECT_GT(cpu.value().physical_cores, 0u);
  EXPECT_LE(cpu.value().physical_cores, cpu.value().logical_cores);
  EXPECT_FALSE(cpu.value().vendor.empty());
  EXPECT_FALSE(cpu.value().model_name.empty());
}

// The processor-load sample reads a counter array, which Wine 8 does not
// implement.
TEST(Win32Resources, ProcessorLoadHasOneFigurePerProcessor) {
  if (test_host::running_under_wine()) {
    HOSTLENS_EXPECT_WINE_STUB((void)sample_cpu_usage(100));
    return;
  }
  const auto loads = sample_cpu_usage(100);
  ASSERT_TRUE(loads.ok());
  const auto cpu = read_cpu_info();
  ASSERT_TRUE(cpu.ok());
  EXPECT_EQ(loads.value().size(), cpu.value().logical_cores);
}

}  // namespace
}  // namespace hostlens
