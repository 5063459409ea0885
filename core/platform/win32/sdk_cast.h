// Views our own Win32 scalars and records as the SDK's types of the same
// layout, for passing them to the SDK's functions. Our scalars are spelled
// with fixed-width types (DWORD is std::uint32_t, WCHAR is char16_t) where
// the SDK has unsigned long and wchar_t; the layout check (layout_check.cpp)
// asserts that every record we define matches the SDK's field by field.
#pragma once

#include <type_traits>

namespace hostlens::platform {

template <class Sdk, class Ours>
auto as_sdk(Ours* ours) {
  static_assert(sizeof(Sdk) == sizeof(Ours) && alignof(Sdk) == alignof(Ours),
                "the SDK's type must have our type's layout");
  if constexpr (std::is_const_v<Ours>) {
    return reinterpret_cast<const Sdk*>(ours);
  } else {
    return reinterpret_cast<Sdk*>(ours);
  }
}

}  // namespace hostlens::platform
