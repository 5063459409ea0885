// Last error, message lookup and the module handles message lookup uses.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/host/kernel32.h"
#include "platform/linux/last_error.h"
#include "platform/linux/message_table.h"

namespace hostlens::platform::linux_host {
namespace {

// The one module the core asks for by name; it carries no messages here.
char g_ntdll_module = 0;

// Compares the whole name with "ntdll.dll", folding only ASCII capitals, so "NTDLL.DLL" matches
// while "ntdll" or "ntdll.dll " does not, as the lengths differ.
bool is_ntdll_name(std::u16string_view name) {
  constexpr std::u16string_view kNtdll = u"ntdll.dll";
  return std::equal(name.begin(), name.end(), kNtdll.begin(), kNtdll.end(),
                    [](char16_t a, char16_t b) {
                      const auto lower = [](char16_t c) {
                        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
                      };
                      return lower(a) == lower(b);
                    });
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::DWORD HostKernel32::GetLastError() {
  return last_error();
}

win::DWORD HostKernel32::FormatMessageW(win::DWORD flags, const void* /*source*/,
                                        win::DWORD message_id, win::DWORD /*language_id*/,
                                        win::WCHAR* buffer, win::DWORD size, void* /*arguments*/) {
  std::u16string_view message;
  // Only a system lookup gives text; a module lookup always ends as not found, since the one
  // module carries no messages.
  if ((flags & win::FORMAT_MESSAGE_FROM_HMODULE) == 0 &&
      (flags & win::FORMAT_MESSAGE_FROM_SYSTEM) != 0) {
    message = system_message(message_id);
  }
  if (message.empty()) return fail_with<win::DWORD>(0, win::ERROR_MR_MID_NOT_FOUND);

  const auto length = static_cast<win::DWORD>(message.size());
  // With this flag the buffer argument is read as the address of a WCHAR pointer, and size is
  // ignored; the copy comes from new[], so LocalFree must release it.
  if ((flags & win::FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    auto* allocated = new win::WCHAR[message.size() + 1];
    std::copy(message.begin(), message.end(), allocated);
    allocated[message.size()] = u'\0';
    *reinterpret_cast<win::WCHAR**>(buffer) = allocated;
    return length;
  }
  // The size must leave room for the NUL: a 5-unit message needs a size of at least 6.
  if (buffer == nullptr || size <= length) {
    return fail_with<win::DWORD>(0, win::ERROR_INSUFFICIENT_BUFFER);
  }
  std::copy(message.begin(), message.end(), buffer);
  buffer[length] = u'\0';
  return length;
}

win::HLOCAL HostKernel32::LocalFree(win::HLOCAL memory) {
  // Undoes the new[] of FormatMessageW; returning null is the success answer.
  delete[] static_cast<win::WCHAR*>(memory);
  return nullptr;
}

win::HMODULE HostKernel32::LoadLibraryExA(const char* file_name, win::HANDLE /*file*/,
                                          win::DWORD /*flags*/) {
  // Only the exact name, in any case, yields the shared module handle.
  if (file_name != nullptr && strcasecmp(file_name, "ntdll.dll") == 0) return &g_ntdll_module;
  return fail_with<win::HMODULE>(nullptr, win::ERROR_MOD_NOT_FOUND);
}

win::HMODULE HostKernel32::GetModuleHandleW(const win::WCHAR* module_name) {
  if (module_name != nullptr && is_ntdll_name(module_name)) return &g_ntdll_module;
  return fail_with<win::HMODULE>(nullptr, win::ERROR_MOD_NOT_FOUND);
}

win::BOOL HostKernel32::FreeLibrary(win::HMODULE module) {
  // No count is kept, so every free of the module handle succeeds and the handle stays usable
  // afterwards.
  if (module == &g_ntdll_module) return win::TRUE;
  return fail_with(win::FALSE, win::ERROR_INVALID_HANDLE);
}

}  // namespace hostlens::platform
