// What host.h promises of every host implementation: one instance of each
// library for the whole process, and thread names the system's tools show.
#include "platform/host.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/test_host.h"

namespace hostlens::platform {
namespace {

TEST(HostImplementation, EachLibraryHasOneInstanceForTheProcess) {
  EXPECT_EQ(&host_kernel32(), &host_kernel32());
  EXPECT_EQ(&host_iphlpapi(), &host_iphlpapi());
  EXPECT_EQ(&host_pdh(), &host_pdh());
  EXPECT_EQ(&host_cpuid(), &host_cpuid());
  EXPECT_EQ(&host_event_tracing(), &host_event_tracing());
  Kernel32* from_another_thread = nullptr;
  std::thread([&] { from_another_thread = &host_kernel32(); }).join();
  EXPECT_EQ(from_another_thread, &host_kernel32());
}

TEST(HostImplementation, NamesTheCallingThread) {
  std::string name;
  std::thread([&] {
    set_current_thread_name("etw-net-trace");
    name = test_host::current_thread_name();
  }).join();
  EXPECT_EQ(name, "etw-net-trace");
}

}  // namespace
}  // namespace hostlens::platform
