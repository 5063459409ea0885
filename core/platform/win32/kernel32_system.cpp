// Processor topology, memory status, logical drives and volumes.
#include "platform/host/kernel32.h"
#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

win::BOOL HostKernel32::GetLogicalProcessorInformation(
    win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, win::DWORD* returned_length) {
  return ::GetLogicalProcessorInformation(as_sdk<SYSTEM_LOGICAL_PROCESSOR_INFORMATION>(buffer),
                                          as_sdk<DWORD>(returned_length));
}

win::BOOL HostKernel32::GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) {
  return ::GlobalMemoryStatusEx(as_sdk<MEMORYSTATUSEX>(buffer));
}

// Windows has nothing to share between the drive and volume calls of one
// query.
void HostKernel32::begin_volume_query() {}
void HostKernel32::end_volume_query() {}

win::DWORD HostKernel32::GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) {
  return ::GetLogicalDriveStringsW(buffer_length, as_sdk<WCHAR>(buffer));
}

win::UINT HostKernel32::GetDriveTypeW(const win::WCHAR* root_path_name) {
  return ::GetDriveTypeW(as_sdk<WCHAR>(root_path_name));
}

win::BOOL HostKernel32::GetDiskFreeSpaceExW(const win::WCHAR* directory_name,
                                            win::ULARGE_INTEGER* free_bytes_available_to_caller,
                                            win::ULARGE_INTEGER* total_number_of_bytes,
                                            win::ULARGE_INTEGER* total_number_of_free_bytes) {
  return ::GetDiskFreeSpaceExW(as_sdk<WCHAR>(directory_name),
                               as_sdk<ULARGE_INTEGER>(free_bytes_available_to_caller),
                               as_sdk<ULARGE_INTEGER>(total_number_of_bytes),
                               as_sdk<ULARGE_INTEGER>(total_number_of_free_bytes));
}

win::BOOL HostKernel32::GetVolumeInformationW(
    const win::WCHAR* root_path_name, win::WCHAR* volume_name_buffer, win::DWORD volume_name_size,
    win::DWORD* volume_serial_number, win::DWORD* maximum_component_length,
    win::DWORD* file_system_flags, win::WCHAR* file_system_name_buffer,
    win::DWORD file_system_name_size) {
  return ::GetVolumeInformationW(as_sdk<WCHAR>(root_path_name), as_sdk<WCHAR>(volume_name_buffer),
                                 volume_name_size, as_sdk<DWORD>(volume_serial_number),
                                 as_sdk<DWORD>(maximum_component_length),
                                 as_sdk<DWORD>(file_system_flags),
                                 as_sdk<WCHAR>(file_system_name_buffer), file_system_name_size);
}

}  // namespace hostlens::platform
