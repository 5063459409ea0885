// File search and full path names.
#include "platform/host/kernel32.h"
#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

win::HANDLE HostKernel32::FindFirstFileExW(const win::WCHAR* file_name,
                                           win::FINDEX_INFO_LEVELS info_level, void* find_data,
                                           win::FINDEX_SEARCH_OPS search_op, void* search_filter,
                                           win::DWORD additional_flags) {
  return ::FindFirstFileExW(as_sdk<WCHAR>(file_name), static_cast<::FINDEX_INFO_LEVELS>(info_level),
                            find_data, static_cast<::FINDEX_SEARCH_OPS>(search_op), search_filter,
                            additional_flags);
}

win::BOOL HostKernel32::FindNextFileW(win::HANDLE find, win::WIN32_FIND_DATAW* find_data) {
  return ::FindNextFileW(find, as_sdk<WIN32_FIND_DATAW>(find_data));
}

win::BOOL HostKernel32::FindClose(win::HANDLE find) {
  return ::FindClose(find);
}

win::DWORD HostKernel32::GetFullPathNameW(const win::WCHAR* file_name, win::DWORD buffer_length,
                                          win::WCHAR* buffer, win::WCHAR** file_part) {
  return ::GetFullPathNameW(as_sdk<WCHAR>(file_name), buffer_length, as_sdk<WCHAR>(buffer),
                            as_sdk<WCHAR*>(file_part));
}

}  // namespace hostlens::platform
