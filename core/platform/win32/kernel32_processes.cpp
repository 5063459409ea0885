// Processes, their handles, times, I/O counters and termination.
#include "platform/host/kernel32.h"
#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

win::BOOL HostKernel32::EnumProcesses(win::DWORD* process_ids, win::DWORD size_in_bytes,
                                      win::DWORD* bytes_returned) {
  return ::K32EnumProcesses(as_sdk<DWORD>(process_ids), size_in_bytes,
                            as_sdk<DWORD>(bytes_returned));
}

win::HANDLE HostKernel32::OpenProcess(win::DWORD desired_access, win::BOOL inherit_handle,
                                      win::DWORD process_id) {
  return ::OpenProcess(desired_access, inherit_handle, process_id);
}

win::NTSTATUS HostKernel32::NtQueryInformationProcess(win::HANDLE process,
                                                      win::PROCESSINFOCLASS info_class, void* info,
                                                      win::ULONG info_length,
                                                      win::ULONG* return_length) {
  return ::NtQueryInformationProcess(process, static_cast<::PROCESSINFOCLASS>(info_class), info,
                                     info_length, as_sdk<ULONG>(return_length));
}

win::BOOL HostKernel32::QueryFullProcessImageNameW(win::HANDLE process, win::DWORD flags,
                                                   win::WCHAR* exe_name, win::DWORD* size) {
  return ::QueryFullProcessImageNameW(process, flags, as_sdk<WCHAR>(exe_name), as_sdk<DWORD>(size));
}

win::BOOL HostKernel32::GetProcessMemoryInfo(win::HANDLE process,
                                             win::PROCESS_MEMORY_COUNTERS* counters,
                                             win::DWORD cb) {
  return ::K32GetProcessMemoryInfo(process, as_sdk<PROCESS_MEMORY_COUNTERS>(counters), cb);
}

win::BOOL HostKernel32::GetProcessTimes(win::HANDLE process, win::FILETIME* creation_time,
                                        win::FILETIME* exit_time, win::FILETIME* kernel_time,
                                        win::FILETIME* user_time) {
  return ::GetProcessTimes(process, as_sdk<FILETIME>(creation_time), as_sdk<FILETIME>(exit_time),
                           as_sdk<FILETIME>(kernel_time), as_sdk<FILETIME>(user_time));
}

win::BOOL HostKernel32::GetProcessIoCounters(win::HANDLE process, win::IO_COUNTERS* counters) {
  return ::GetProcessIoCounters(process, as_sdk<IO_COUNTERS>(counters));
}

win::BOOL HostKernel32::TerminateProcess(win::HANDLE process, win::UINT exit_code) {
  return ::TerminateProcess(process, exit_code);
}

win::BOOL HostKernel32::CloseHandle(win::HANDLE object) {
  return ::CloseHandle(object);
}

}  // namespace hostlens::platform
