#include "src/queue_tracker.h"

#include <gtest/gtest.h>

namespace hostlens {
namespace {

TEST(QueueTracking, PassesTheFiguresOfThePolledProcessOnWholeAsOneItem) {
  std::vector<std::uint32_t> asked;
  QueueTracking tracking([&](std::uint32_t pid) -> Result<std::vector<SocketQueueInfo>> {
    asked.push_back(pid);
    if (asked.size() == 2) return Error::windows_api("table");
    return std::vector<SocketQueueInfo>(asked.size() == 1 ? 2 : 0, SocketQueueInfo{.pid = pid});
  });

  const auto first = tracking.poll(42);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().size(), 2u);
  EXPECT_EQ(first->front().front().pid, 42u);

  EXPECT_FALSE(tracking.poll(42).has_value());

  const auto empty = tracking.poll(42);  // no connection: an empty list is still passed on
  ASSERT_TRUE(empty.has_value());
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_TRUE(empty->front().empty());
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{42, 42, 42}));
}

}  // namespace
}  // namespace hostlens
