// The host implementation the contract suites run against here: the Linux
// stand-in, or the Win32 layer, which forwards each operation to Windows
// (or Wine).
#pragma once

#include <gtest/gtest.h>

#include "platform/host/cpuid.h"
#include "platform/host/event_tracing.h"
#include "platform/host/iphlpapi.h"
#include "platform/host/kernel32.h"
#include "platform/host/pdh.h"
#ifndef _WIN32
#include "platform/linux/socket_owner_search.h"
#endif

namespace hostlens::contract {

using Kernel32Implementations = ::testing::Types<platform::HostKernel32>;
#ifdef _WIN32
using IpHelperImplementations = ::testing::Types<platform::HostIpHelper>;
#else
// The stand-in with each way it finds socket owners: the BPF iterator,
// waited for (where this process may not load it, the /proc pass again),
// and the pass over /proc.
class LinuxIpHelperOnIterator : public platform::HostIpHelper {
 public:
  LinuxIpHelperOnIterator() { (void)platform::linux_host::socket_owner_iterator_after_load(); }
};
class LinuxIpHelperOnProcPass : public platform::HostIpHelper {
 public:
  LinuxIpHelperOnProcPass() : HostIpHelper(platform::OwnerSearch::ProcPass) {}
};
using IpHelperImplementations = ::testing::Types<LinuxIpHelperOnIterator, LinuxIpHelperOnProcPass>;
#endif
using PdhImplementations = ::testing::Types<platform::HostPdh>;
using EventTracingImplementations = ::testing::Types<platform::HostEventTracing>;
using CpuidImplementations = ::testing::Types<platform::HostCpuid>;

}  // namespace hostlens::contract
