// The host implementation the contract suites run against here: the Win32
// layer, which forwards each operation to Windows (or Wine).
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/cpuid_win32.h"
#include "platform/win32/event_tracing_win32.h"
#include "platform/win32/iphlpapi_win32.h"
#include "platform/win32/kernel32_win32.h"
#include "platform/win32/pdh_win32.h"

namespace hostlens::contract {

using Kernel32Implementations = ::testing::Types<platform::win32_host::Win32Kernel32>;
using IpHelperImplementations = ::testing::Types<platform::win32_host::Win32IpHelper>;
using PdhImplementations = ::testing::Types<platform::win32_host::Win32Pdh>;
using EventTracingImplementations = ::testing::Types<platform::win32_host::Win32EventTracing>;
using CpuidImplementations = ::testing::Types<platform::win32_host::Win32Cpuid>;

}  // namespace hostlens::contract
