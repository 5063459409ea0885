// The tests of a real host, or one of the child modes they start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/child_mode.h"

int main(int argc, char** argv) {
  if (argc == 2) {
    if (const auto status = hostlens::test_host::run_child_mode(argv[1])) return *status;
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
