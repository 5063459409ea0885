#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/child_mode.h"
#include "support/test_host.h"
#include "support/text.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::test_host {
namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + " failed with error " + std::to_string(::GetLastError()));
}

std::wstring wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

// Points standard error at another handle while it lives.
class StandardErrorRedirect {
 public:
  explicit StandardErrorRedirect(HANDLE target) : saved_(::GetStdHandle(STD_ERROR_HANDLE)) {
    ::SetStdHandle(STD_ERROR_HANDLE, target);
  }
  StandardErrorRedirect(const StandardErrorRedirect&) = delete;
  StandardErrorRedirect& operator=(const StandardErrorRedirect&) = delete;
  ~StandardErrorRedirect() { ::SetStdHandle(STD_ERROR_HANDLE, saved_); }

 private:
  HANDLE saved_;
};

}  // namespace

std::uint32_t current_process_id() {
  return ::GetCurrentProcessId();
}

std::filesystem::path current_executable() {
  std::vector<wchar_t> path(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0) fail("GetModuleFileNameW");
  return std::filesystem::path(std::wstring(path.data(), length));
}

bool running_under_wine() {
  static const bool wine = [] {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

bool wine_lies_about(std::string_view what) {
  if (!running_under_wine()) return false;
  std::cout << "[  WINE    ] not checked under Wine: " << what << std::endl;
  return true;
}

struct ChildProcess::Native {
  PROCESS_INFORMATION process{};
  bool ended = false;
};

ChildProcess::ChildProcess(std::string_view mode,
                           const std::optional<std::filesystem::path>& standard_error)
    : native_(std::make_unique<Native>()) {
  const std::filesystem::path program = current_executable();
  std::wstring command_line =
      L"\"" + program.wstring() + L"\" " + wide(utf8_to_utf16(child_mode_argument(mode)));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  HANDLE error_file = INVALID_HANDLE_VALUE;
  if (standard_error) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    error_file = ::CreateFileW(standard_error->c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (error_file == INVALID_HANDLE_VALUE) fail("CreateFileW");
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = error_file;
  }
  const BOOL created = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        standard_error ? TRUE : FALSE, 0, nullptr, nullptr,
                                        &startup, &native_->process);
  if (error_file != INVALID_HANDLE_VALUE) ::CloseHandle(error_file);
  if (created == FALSE) fail("CreateProcessW");
  ::CloseHandle(native_->process.hThread);
}

ChildProcess::~ChildProcess() {
  if (!native_->ended) {
    ::TerminateProcess(native_->process.hProcess, 1);
    ::WaitForSingleObject(native_->process.hProcess, INFINITE);
  }
  ::CloseHandle(native_->process.hProcess);
}

std::uint32_t ChildProcess::pid() const {
  return native_->process.dwProcessId;
}

bool ChildProcess::ends_within(std::chrono::milliseconds patience) {
  if (!native_->ended) {
    native_->ended = ::WaitForSingleObject(native_->process.hProcess,
                                           static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0;
  }
  return native_->ended;
}

struct CapturedStandardError::Native {
  std::filesystem::path path;
  HANDLE file = INVALID_HANDLE_VALUE;
  std::optional<StandardErrorRedirect> redirect;
};

CapturedStandardError::CapturedStandardError() : native_(std::make_unique<Native>()) {
  native_->path = std::filesystem::temp_directory_path() /
                  ("hostlens-stderr-" + std::to_string(::GetCurrentProcessId()) + "-" +
                   std::to_string(::GetTickCount64()));
  native_->file = ::CreateFileW(native_->path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (native_->file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  native_->redirect.emplace(native_->file);
}

CapturedStandardError::~CapturedStandardError() {
  native_->redirect.reset();
  ::CloseHandle(native_->file);
  std::filesystem::remove(native_->path);
}

std::string CapturedStandardError::text() const {
  std::ostringstream text;
  text << std::ifstream(native_->path, std::ios::binary).rdbuf();
  return text.str();
}

struct StandardErrorToClosedPipe::Native {
  HANDLE write_end = nullptr;
  std::optional<StandardErrorRedirect> redirect;
};

StandardErrorToClosedPipe::StandardErrorToClosedPipe() : native_(std::make_unique<Native>()) {
  HANDLE read_end = nullptr;
  if (::CreatePipe(&read_end, &native_->write_end, nullptr, 0) == FALSE) fail("CreatePipe");
  ::CloseHandle(read_end);
  native_->redirect.emplace(native_->write_end);
}

StandardErrorToClosedPipe::~StandardErrorToClosedPipe() {
  native_->redirect.reset();
  ::CloseHandle(native_->write_end);
}

// GetThreadDescription, which this toolchain's SDK headers do not declare.
std::string current_thread_name() {
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE thread, PWSTR * description);
  const FARPROC found =
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
  const auto get_description =
      reinterpret_cast<GetThreadDescriptionFunction>(reinterpret_cast<void (*)()>(found));
  if (get_description == nullptr) return {};
  PWSTR description = nullptr;
  if (FAILED(get_description(::GetCurrentThread(), &description))) return {};
  const std::u16string name(reinterpret_cast<const char16_t*>(description));
  ::LocalFree(description);
  return utf16_to_utf8(name);
}

}  // namespace hostlens::test_host
