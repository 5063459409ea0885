// The host's kernel32, psapi and ntdll operations, declared once for every
// host: linux/ defines them as the stand-in that answers from /proc and the
// system calls beside it, win32/ forwards each one to the system function
// it stands for.
#pragma once

#include "platform/kernel32.h"

namespace hostlens::platform {

class HostKernel32 final : public Kernel32 {
 public:
  win::DWORD GetLastError() override;
  win::DWORD FormatMessageW(win::DWORD flags, const void* source, win::DWORD message_id,
                            win::DWORD language_id, win::WCHAR* buffer, win::DWORD size,
                            void* arguments) override;
  win::HLOCAL LocalFree(win::HLOCAL memory) override;
  win::HMODULE LoadLibraryExA(const char* file_name, win::HANDLE file, win::DWORD flags) override;
  win::HMODULE GetModuleHandleW(const win::WCHAR* module_name) override;
  win::BOOL FreeLibrary(win::HMODULE module) override;

  win::BOOL EnumProcesses(win::DWORD* process_ids, win::DWORD size_in_bytes,
                          win::DWORD* bytes_returned) override;
  win::HANDLE OpenProcess(win::DWORD desired_access, win::BOOL inherit_handle,
                          win::DWORD process_id) override;
  win::NTSTATUS NtQueryInformationProcess(win::HANDLE process, win::PROCESSINFOCLASS info_class,
                                          void* info, win::ULONG info_length,
                                          win::ULONG* return_length) override;
  win::BOOL QueryFullProcessImageNameW(win::HANDLE process, win::DWORD flags, win::WCHAR* exe_name,
                                       win::DWORD* size) override;
  win::BOOL GetProcessMemoryInfo(win::HANDLE process, win::PROCESS_MEMORY_COUNTERS* counters,
                                 win::DWORD cb) override;
  win::BOOL GetProcessTimes(win::HANDLE process, win::FILETIME* creation_time,
                            win::FILETIME* exit_time, win::FILETIME* kernel_time,
                            win::FILETIME* user_time) override;
  win::BOOL GetProcessIoCounters(win::HANDLE process, win::IO_COUNTERS* counters) override;
  win::BOOL TerminateProcess(win::HANDLE process, win::UINT exit_code) override;

  win::HANDLE FindFirstFileExW(const win::WCHAR* file_name, win::FINDEX_INFO_LEVELS info_level,
                               void* find_data, win::FINDEX_SEARCH_OPS search_op,
                               void* search_filter, win::DWORD additional_flags) override;
  win::BOOL FindNextFileW(win::HANDLE find, win::WIN32_FIND_DATAW* find_data) override;
  win::BOOL FindClose(win::HANDLE find) override;
  win::DWORD GetFullPathNameW(const win::WCHAR* file_name, win::DWORD buffer_length,
                              win::WCHAR* buffer, win::WCHAR** file_part) override;

  win::BOOL CloseHandle(win::HANDLE object) override;

  win::BOOL GetLogicalProcessorInformation(win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer,
                                           win::DWORD* returned_length) override;
  win::BOOL GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) override;

  // The Linux stand-in reads the mount table once per bracket; Windows has
  // nothing to share.
  void begin_volume_query() override;
  void end_volume_query() override;
  win::DWORD GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) override;
  win::UINT GetDriveTypeW(const win::WCHAR* root_path_name) override;
  win::BOOL GetDiskFreeSpaceExW(const win::WCHAR* directory_name,
                                win::ULARGE_INTEGER* free_bytes_available_to_caller,
                                win::ULARGE_INTEGER* total_number_of_bytes,
                                win::ULARGE_INTEGER* total_number_of_free_bytes) override;
  win::BOOL GetVolumeInformationW(const win::WCHAR* root_path_name, win::WCHAR* volume_name_buffer,
                                  win::DWORD volume_name_size, win::DWORD* volume_serial_number,
                                  win::DWORD* maximum_component_length,
                                  win::DWORD* file_system_flags,
                                  win::WCHAR* file_system_name_buffer,
                                  win::DWORD file_system_name_size) override;
};

}  // namespace hostlens::platform
