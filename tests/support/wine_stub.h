// Wine 8 implements some operations as stubs that end the calling process
// with the exception code of an unimplemented function (Wine's own message
// about it goes to the Unix standard error, out of the test's reach). Under
// Wine a test of such an operation checks instead, in a death test, that
// the call reaches such a stub; the rest of the run goes on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace hostlens::test_host {

inline bool ended_in_a_wine_stub(int exit_status) {
  constexpr std::uint32_t kExceptionWineStub = 0x80000100;
  return static_cast<std::uint32_t>(exit_status) == kExceptionWineStub;
}

}  // namespace hostlens::test_host

#define HOSTLENS_EXPECT_WINE_STUB(statement) \
  EXPECT_EXIT(statement, ::hostlens::test_host::ended_in_a_wine_stub, "")
