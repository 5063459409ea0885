#include <gtest/gtest.h>

#include "src/socket.h"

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
      {"\uFB01n_wait2", TcpState::FinWait2},             // the fi ligature becomes "FI"
      {"e\uFB05abli\u017Fhed", TcpState::Established},   // the long s t ligature becomes "ST"
  };
  for (const auto& [text, state] : accepted) EXPECT_EQ(tcp_state_from_name(text), state) << text;

  const std::vector<std::string> rejected = {
      "",      "TIME WAIT", " LISTEN",   "LISTEN ",     "SYN_RCVD",
      "CLOSE", "ESTAB",     "LISTE\xFF", "l\u0130sten", std::string("LISTEN\0", 7)};
  for (const auto& text : rejected) EXPECT_FALSE(tcp_state_from_name(text)) << text;

  // Upper-cased as str.upper() does, these hold a character that is not
  // ASCII, or spell no state.
  const std::vector<std::string> not_names = {
      "clo\u00DFe",                            // sharp s becomes "SS": CLOSSE
      "li\u017Ft\u0435n",                      // a Cyrillic e stays Cyrillic
      "\uFF2C\uFF29\uFF33\uFF34\uFF25\uFF2E",  // full-width LISTEN
      "c\u029Fose",                            // small capital L becomes U+A7AD
      "LISTEN\u0301",                          // a combining accent stays
      "un\u212Anown",                          // the Kelvin sign is upper case already: no K
      "\xC3listen",                            // invalid UTF-8
  };
  for (const auto& text : not_names) EXPECT_FALSE(tcp_state_from_name(text)) << text;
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
