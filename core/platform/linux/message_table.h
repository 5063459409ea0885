// The standard English system messages of the codes the stand-in produces.
#pragma once

#include <string_view>

#include "platform/win/types.h"

namespace hostlens::platform::linux_host {

// The message of a Win32 code, or of an HRESULT wrapping one; empty when the
// table has none.
std::u16string_view system_message(win::DWORD message_id);

}  // namespace hostlens::platform::linux_host
