#include <gtest/gtest.h>

#include "src/socket.h"
#include "src/unicode_upper.h"

namespace hostlens {
namespace {

TEST(TcpStateFromName, UpperCasesWithTheFullUnicodeMapping) {
  const std::vector<std::pair<std::string, TcpState>> accepted = {
      {"ESTABLISHED", TcpState::Established},
      {"listen", TcpState::Listen},
      {"Listen", TcpState::Listen},
      {"Time_Wait", TcpState::TimeWait},
      {"time_wait", TcpState::TimeWait},
      {"syn_recv", TcpState::SynRecv},
      {"fin_wait1", TcpState::FinWait1},
      {"unknown", TcpState::Unknown},
      {"e\u017Ftabli\u017Fhed", TcpState::Established},  // long s upper-cases to S
      {"li\uFB06en", TcpState::Listen},                  // the st ligature becomes "ST"
      {"l\u0131sten", TcpState::Listen},                 // dotless i upper-cases to I
  };
  for (const auto& [text, state] : accepted) EXPECT_EQ(tcp_state_from_name(text), state) << text;

  const std::vector<std::string> rejected = {
      "",      "TIME WAIT", " LISTEN",   "LISTEN ",     "SYN_RCVD",
      "CLOSE", "ESTAB",     "LISTE\xFF", "l\u0130sten", std::string("LISTEN\0", 7)};
  for (const auto& text : rejected) EXPECT_FALSE(tcp_state_from_name(text)) << text;
}

TEST(UnicodeUpper, MatchesPythonsStrUpper) {
  EXPECT_EQ(unicode_upper("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(unicode_upper("\u0390"), "\u0399\u0308\u0301");  // one becomes three
  EXPECT_EQ(unicode_upper("\u01C5"), "\u01C4");              // title case to upper case
  EXPECT_EQ(unicode_upper("\u212A"), "\u212A");              // already upper case
  EXPECT_EQ(unicode_upper("\xC3"), "\uFFFD");                // invalid UTF-8
  EXPECT_EQ(unicode_upper("\U0001E922"), "\U0001E900");      // beyond the BMP

  const auto* first = unicode_detail::kUpperCaseMappings;
  const auto* last = first + unicode_detail::kUpperCaseMappingCount;
  EXPECT_TRUE(
      std::is_sorted(first, last, [](const auto& a, const auto& b) { return a.from < b.from; }));
}

SocketConnection connection(TcpState state, std::uint16_t port, std::optional<std::uint32_t> pid) {
  SocketConnection c;
  c.local_addr = SocketAddressV4{{127, 0, 0, 1}, port};
  c.state = state;
  c.pid = pid;
  return c;
}

TEST(FirstConnectionWhere, StopsAtTheFirstMatchInGroupOrder) {
  ConnectionsByState groups;
  groups[TcpState::Listen] = {connection(TcpState::Listen, 1, 7),
                              connection(TcpState::Listen, 2, 7)};
  groups[TcpState::Unknown] = {connection(TcpState::Unknown, 3, std::nullopt)};

  int visited = 0;
  const SocketConnection* found = first_connection_where(groups, [&](const SocketConnection& c) {
    ++visited;
    return c.pid == 7u;
  });
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, &groups[TcpState::Listen][0]);
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(first_connection_where(groups, [](const SocketConnection& c) { return c.pid == 0u; }),
            nullptr);
}

TEST(SummarizeStates, CountsEveryConnectionAndFourStates) {
  ConnectionsByState groups;
  groups[TcpState::Established].resize(3);
  groups[TcpState::Listen].resize(2);
  groups[TcpState::TimeWait].resize(1);
  groups[TcpState::CloseWait].resize(4);
  groups[TcpState::SynSent].resize(5);
  groups[TcpState::Unknown].resize(6);
  EXPECT_EQ(summarize_states(groups), (SocketStateSummary{21, 3, 2, 1, 4}));

  ConnectionsByState udp_only;
  udp_only[TcpState::Unknown].resize(2);
  EXPECT_EQ(summarize_states(udp_only), (SocketStateSummary{2, 0, 0, 0, 0}));
  EXPECT_EQ(summarize_states({}), SocketStateSummary{});
}

}  // namespace
}  // namespace hostlens
