// The kernel32, psapi and ntdll operations the core calls. Each member keeps
// the Windows contract: the same arguments, buffers, record layouts, return
// values and per-thread last-error codes. The host implementation lives in
// linux/ or win32/; tests derive fakes from this interface.
#pragma once

#include "platform/win/file_types.h"
#include "platform/win/sysinfo.h"
#include "platform/win/types.h"
#include "platform/win/volume_types.h"

namespace hostlens::platform {

class Kernel32 {
 public:
  virtual ~Kernel32() = default;

  // Errors and messages.
  virtual win::DWORD GetLastError() = 0;
  virtual win::DWORD FormatMessageW(win::DWORD flags, const void* source, win::DWORD message_id,
                                    win::DWORD language_id, win::WCHAR* buffer, win::DWORD size,
                                    void* arguments) = 0;
  virtual win::HLOCAL LocalFree(win::HLOCAL memory) = 0;
  virtual win::HMODULE LoadLibraryExA(const char* file_name, win::HANDLE file,
                                      win::DWORD flags) = 0;
  virtual win::HMODULE GetModuleHandleW(const win::WCHAR* module_name) = 0;
  virtual win::BOOL FreeLibrary(win::HMODULE module) = 0;

  // Processes and handles.
  virtual win::BOOL EnumProcesses(win::DWORD* process_ids, win::DWORD size_in_bytes,
                                  win::DWORD* bytes_returned) = 0;
  virtual win::HANDLE OpenProcess(win::DWORD desired_access, win::BOOL inherit_handle,
                                  win::DWORD process_id) = 0;
  virtual win::NTSTATUS NtQueryInformationProcess(win::HANDLE process,
                                                  win::PROCESSINFOCLASS info_class, void* info,
                                                  win::ULONG info_length,
                                                  win::ULONG* return_length) = 0;
  virtual win::BOOL QueryFullProcessImageNameW(win::HANDLE process, win::DWORD flags,
                                               win::WCHAR* exe_name, win::DWORD* size) = 0;
  virtual win::BOOL GetProcessMemoryInfo(win::HANDLE process,
                                         win::PROCESS_MEMORY_COUNTERS* counters, win::DWORD cb) = 0;
  virtual win::BOOL GetProcessTimes(win::HANDLE process, win::FILETIME* creation_time,
                                    win::FILETIME* exit_time, win::FILETIME* kernel_time,
                                    win::FILETIME* user_time) = 0;
  virtual win::BOOL GetProcessIoCounters(win::HANDLE process, win::IO_COUNTERS* counters) = 0;
  virtual win::BOOL TerminateProcess(win::HANDLE process, win::UINT exit_code) = 0;

  // File search and path names.
  virtual win::HANDLE FindFirstFileExW(const win::WCHAR* file_name,
                                       win::FINDEX_INFO_LEVELS info_level, void* find_data,
                                       win::FINDEX_SEARCH_OPS search_op, void* search_filter,
                                       win::DWORD additional_flags) = 0;
  virtual win::BOOL FindNextFileW(win::HANDLE find, win::WIN32_FIND_DATAW* find_data) = 0;
  virtual win::BOOL FindClose(win::HANDLE find) = 0;
  virtual win::DWORD GetFullPathNameW(const win::WCHAR* file_name, win::DWORD buffer_length,
                                      win::WCHAR* buffer, win::WCHAR** file_part) = 0;

  // Closes a kernel object handle; a search handle is closed by FindClose.
  virtual win::BOOL CloseHandle(win::HANDLE object) = 0;

  // Processor topology and memory.
  virtual win::BOOL GetLogicalProcessorInformation(
      win::SYSTEM_LOGICAL_PROCESSOR_INFORMATION* buffer, win::DWORD* returned_length) = 0;
  virtual win::BOOL GlobalMemoryStatusEx(win::MEMORYSTATUSEX* buffer) = 0;

  // Logical drives and volumes.
  //
  // The drive and volume calls of one core query are bracketed by
  // begin_volume_query() and end_volume_query() on the calling thread, so
  // that a host which has to read a whole mount table to answer each call
  // may read it once for all of them, and touch each volume once. Brackets
  // nest; nothing is kept once the outermost one ends. Windows has nothing
  // to share and keeps them empty.
  virtual void begin_volume_query() {}
  virtual void end_volume_query() {}
  virtual win::DWORD GetLogicalDriveStringsW(win::DWORD buffer_length, win::WCHAR* buffer) = 0;
  virtual win::UINT GetDriveTypeW(const win::WCHAR* root_path_name) = 0;
  virtual win::BOOL GetDiskFreeSpaceExW(const win::WCHAR* directory_name,
                                        win::ULARGE_INTEGER* free_bytes_available_to_caller,
                                        win::ULARGE_INTEGER* total_number_of_bytes,
                                        win::ULARGE_INTEGER* total_number_of_free_bytes) = 0;
  virtual win::BOOL GetVolumeInformationW(
      const win::WCHAR* root_path_name, win::WCHAR* volume_name_buffer, win::DWORD volume_name_size,
      win::DWORD* volume_serial_number, win::DWORD* maximum_component_length,
      win::DWORD* file_system_flags, win::WCHAR* file_system_name_buffer,
      win::DWORD file_system_name_size) = 0;
};

// Brackets the drive and volume calls of one core query for as long as it
// lives.
class VolumeQueryScope {
 public:
  explicit VolumeQueryScope(Kernel32& api) : api_(api) { api_.begin_volume_query(); }
  ~VolumeQueryScope() { api_.end_volume_query(); }
  VolumeQueryScope(const VolumeQueryScope&) = delete;
  VolumeQueryScope& operator=(const VolumeQueryScope&) = delete;

 private:
  Kernel32& api_;
};

}  // namespace hostlens::platform
