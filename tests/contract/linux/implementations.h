// The host implementation the contract suites run against here: the Linux
// stand-in.
#pragma once

#include <gtest/gtest.h>

#include "platform/linux/cpuid_x86.h"
#include "platform/linux/event_tracing_linux.h"
#include "platform/linux/iphlpapi_linux.h"
#include "platform/linux/kernel32_linux.h"
#include "platform/linux/pdh_linux.h"

namespace hostlens::contract {

using Kernel32Implementations = ::testing::Types<platform::linux_host::LinuxKernel32>;
using IpHelperImplementations = ::testing::Types<platform::linux_host::LinuxIpHelper>;
using PdhImplementations = ::testing::Types<platform::linux_host::LinuxPdh>;
using EventTracingImplementations = ::testing::Types<platform::linux_host::LinuxEventTracing>;
using CpuidImplementations = ::testing::Types<platform::linux_host::X86Cpuid>;

}  // namespace hostlens::contract
