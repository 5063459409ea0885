#include "support/child_mode.h"

#include <chrono>
#include <map>
#include <thread>

namespace hostlens::test_host {
namespace {

constexpr std::string_view kPrefix = "--hostlens-child=";

std::map<std::string, std::function<int()>, std::less<>>& modes() {
  static std::map<std::string, std::function<int()>, std::less<>> registered;
  return registered;
}

const ChildMode sleeping(kSleepingChild, [] {
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
});

}  // namespace

ChildMode::ChildMode(std::string_view name, std::function<int()> run) {
  modes().emplace(name, std::move(run));
}

std::string child_mode_argument(std::string_view name) {
  return std::string(kPrefix) + std::string(name);
}

std::optional<int> run_child_mode(std::string_view argument) {
  if (!argument.starts_with(kPrefix)) return std::nullopt;
  const auto found = modes().find(argument.substr(kPrefix.size()));
  if (found == modes().end()) return std::nullopt;
  return found->second();
}

}  // namespace hostlens::test_host
