// Owns one kernel handle opened through the seam and closes it through the
// same interface, on every path.
#pragma once

#include <utility>

#include "platform/kernel32.h"

namespace hostlens::platform {

class ScopedHandle {
 public:
  ScopedHandle(Kernel32& api, win::HANDLE handle) : api_(&api), handle_(handle) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ScopedHandle(ScopedHandle&& other) noexcept
      : api_(other.api_), handle_(std::exchange(other.handle_, nullptr)) {}
  ScopedHandle& operator=(ScopedHandle&&) = delete;
  ~ScopedHandle() {
    if (valid()) api_->CloseHandle(handle_);  // a failed close is ignored
  }

  bool valid() const { return handle_ != nullptr && handle_ != win::invalid_handle_value(); }
  win::HANDLE get() const { return handle_; }

 private:
  Kernel32* api_;
  win::HANDLE handle_;
};

}  // namespace hostlens::platform
