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
// The stand-in with each way it finds socket owners: the BPF iterator,
// waited for (where this process may not load it, the /proc pass again),
// and the pass over /proc.
class LinuxIpHelperOnIterator : public platform::linux_host::LinuxIpHelper {
 public:
  LinuxIpHelperOnIterator() { (void)platform::linux_host::socket_owner_iterator_after_load(); }
};
class LinuxIpHelperOnProcPass : public platform::linux_host::LinuxIpHelper {
 public:
  LinuxIpHelperOnProcPass() : LinuxIpHelper(platform::linux_host::OwnerSearch::ProcPass) {}
};
using IpHelperImplementations = ::testing::Types<LinuxIpHelperOnIterator, LinuxIpHelperOnProcPass>;
using PdhImplementations = ::testing::Types<platform::linux_host::LinuxPdh>;
using EventTracingImplementations = ::testing::Types<platform::linux_host::LinuxEventTracing>;
using CpuidImplementations = ::testing::Types<platform::linux_host::X86Cpuid>;

}  // namespace hostlens::contract
