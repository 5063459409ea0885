// The modes in which a test program runs as a child of one of its own tests
// (ChildProcess in test_host.h): given the argument of a mode as its only
// argument, the program runs that mode instead of its tests.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hostlens::test_host {

// Registers a mode while the program starts: define one at namespace scope.
class ChildMode {
 public:
  ChildMode(std::string_view name, std::function<int()> run);
};

// The mode every test program has: wait a minute, then end.
inline constexpr std::string_view kSleepingChild = "sleep";

std::string child_mode_argument(std::string_view name);

// Runs the mode that the argument names; nullopt when it names none.
std::optional<int> run_child_mode(std::string_view argument);

}  // namespace hostlens::test_host
