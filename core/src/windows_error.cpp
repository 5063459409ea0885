#include "src/windows_error.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "platform/host.h"
#include "support/text.h"

namespace hostlens {
namespace {

constexpr std::uint32_t kNtStatusFacilityBit = 0x10000000;

std::string hex_code(std::int32_t code) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "0x%08X", static_cast<std::uint32_t>(code));
  return text.data();
}

bool is_trailing_space(char16_t unit) {
  return unit == u'\t' || unit == u'\n' || unit == u'\v' || unit == u'\f' || unit == u'\r' ||
         unit == u' ';
}

bool is_unicode_space(char16_t unit) {
  return is_trailing_space(unit) || unit == 0x85 || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x202F ||
         unit == 0x205F || unit == 0x3000;
}

template <class IsSpace>
std::u16string_view trim_end(std::u16string_view text, IsSpace is_space) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Frees a buffer that FormatMessageW allocated.
class LocalBuffer {
 public:
  explicit LocalBuffer(platform::Kernel32& api) : api_(api) {}
  LocalBuffer(const LocalBuffer&) = delete;
  LocalBuffer& operator=(const LocalBuffer&) = delete;
  ~LocalBuffer() {
    if (data_ != nullptr) api_.LocalFree(data_);
  }
  win::WCHAR** out() { return &data_; }
  const win::WCHAR* data() const { return data_; }

 private:
  platform::Kernel32& api_;
  win::WCHAR* data_ = nullptr;
};

std::string system_message(platform::Kernel32& api, std::int32_t code) {
  win::DWORD flags = win::FORMAT_MESSAGE_ALLOCATE_BUFFER | win::FORMAT_MESSAGE_FROM_SYSTEM |
                     win::FORMAT_MESSAGE_IGNORE_INSERTS;
  auto message_id = static_cast<win::DWORD>(code);
  win::HMODULE source = nullptr;
  if ((message_id & kNtStatusFacilityBit) != 0) {
    message_id &= ~kNtStatusFacilityBit;
    source = api.LoadLibraryExA("ntdll.dll", nullptr, win::LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    flags |= win::FORMAT_MESSAGE_FROM_HMODULE;
  }
  LocalBuffer buffer(api);
  const win::DWORD length = api.FormatMessageW(
      flags, source, message_id, 0, reinterpret_cast<win::WCHAR*>(buffer.out()), 0, nullptr);
  if (source != nullptr) api.FreeLibrary(source);
  if (length == 0 || buffer.data() == nullptr) return {};
  return utf16_to_utf8(trim_end(std::u16string_view(buffer.data(), length), is_trailing_space));
}

}  // namespace

std::int32_t hresult_from_last_error(win::DWORD last_error) {
  const auto as_signed = static_cast<std::int32_t>(last_error);
  if (as_signed <= 0) return as_signed;
  return static_cast<std::int32_t>(0x80070000u | (last_error & 0xFFFFu));
}

std::int32_t win32_error_code(platform::Kernel32& api) {
  return hresult_from_last_error(api.GetLastError());
}

std::string windows_error_text(platform::Kernel32& api, std::int32_t code) {
  const std::string message = system_message(api, code);
  if (message.empty()) return hex_code(code);
  return message + " (" + hex_code(code) + ")";
}

std::string windows_error_text(std::int32_t code) {
  return windows_error_text(platform::host_kernel32(), code);
}

std::string os_error_text(platform::Kernel32& api, const IoError& error) {
  const auto code = error.os_code();
  if (!code) return error.description();

  win::DWORD flags = win::FORMAT_MESSAGE_FROM_SYSTEM | win::FORMAT_MESSAGE_IGNORE_INSERTS;
  auto message_id = static_cast<win::DWORD>(*code);
  win::HMODULE source = nullptr;
  if ((message_id & kNtStatusFacilityBit) != 0) {
    source = api.GetModuleHandleW(u"NTDLL.DLL");
    if (source != nullptr) {
      message_id &= ~kNtStatusFacilityBit;
      flags |= win::FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  std::array<win::WCHAR, 2048> buffer{};
  const win::DWORD length = api.FormatMessageW(flags, source, message_id, 0, buffer.data(),
                                               static_cast<win::DWORD>(buffer.size()), nullptr);
  const std::u16string_view units(buffer.data(), length);
  std::string message;
  if (length == 0) {
    message = "OS Error " + std::to_string(*code) + " (FormatMessageW() returned error " +
              std::to_string(api.GetLastError()) + ")";
  } else if (auto converted = utf16_to_utf8_strict(trim_end(units, is_unicode_space))) {
    message = std::move(*converted);
  } else {
    message = "OS Error " + std::to_string(*code) + " (FormatMessageW() returned invalid UTF-16)";
  }
  return message + " (os error " + std::to_string(*code) + ")";
}

std::string os_error_text(const IoError& error) {
  return os_error_text(platform::host_kernel32(), error);
}

std::string os_error_text(platform::Kernel32& api, const Error& error) {
  const IoError* io = error.io_error();
  return io != nullptr ? os_error_text(api, *io) : error.display();
}

std::string os_error_text(const Error& error) {
  return os_error_text(platform::host_kernel32(), error);
}

bool failed_for_want_of_resources(platform::Kernel32& api) {
  const win::DWORD code = api.GetLastError();
  return code == win::ERROR_TOO_MANY_OPEN_FILES || code == win::ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace hostlens
