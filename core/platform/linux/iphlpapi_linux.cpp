// GetExtendedTcpTable, GetExtendedUdpTable and GetTcp6Table from sock_diag
// dumps.
//
// A size query builds the whole table and keeps it for the calling thread;
// the next call on that thread, when it asks for the same table with a
// buffer, is filled from that snapshot, so that the two calls describe one
// moment. Any other call discards the snapshot.
//
// Inside a bracketed query, one pass over /proc finds the owners of all of
// the query's tables, and a TCP table is dumped with the other family's
// sockets, which the query's next TCP table of that family takes, so the
// kernel walks its TCP tables once for both. Outside one, each table is a
// dump and a pass of its own.
#include "platform/linux/iphlpapi_linux.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/linux/readers/sock_diag.h"
#include "platform/linux/readers/socket_owners.h"

namespace hostlens::platform::linux_host {
namespace {

// Linux TCP states, as the kernel numbers them.
enum LinuxTcpState : std::uint8_t {
  kEstablished = 1,
  kSynSent,
  kSynRecv,
  kFinWait1,
  kFinWait2,
  kTimeWait,
  kClose,
  kCloseWait,
  kLastAck,
  kListen,
  kClosing,
  kNewSynRecv,
};

enum class Protocol : std::uint8_t { Tcp, Udp };

// What a table call asks for.
struct TableRequest {
  Protocol protocol;
  win::ULONG family;
  std::uint32_t states;  // bit n asks for sockets in Linux state n
  bool with_owners;
  bool sorted;
  bool operator==(const TableRequest&) const = default;
};

struct Snapshot {
  TableRequest request;
  std::vector<std::byte> table;
};

thread_local std::optional<Snapshot> t_snapshot;

// The TCP sockets of one family from a dump of both.
struct TcpFamilyDump {
  win::ULONG family;
  std::uint32_t states;
  std::vector<InetSocket> sockets;
};

// The bracketed query under way on this thread: its pass over /proc, begun
// at the first table that needs owners, and the TCP sockets of the family
// that the last dump of both families was not made for.
struct TableQuery {
  int depth = 0;
  std::optional<SocketOwnerScan> owners;
  std::optional<TcpFamilyDump> other_tcp_family;
};

thread_local TableQuery t_query;

win::DWORD mib_state(std::uint8_t linux_state) {
  switch (linux_state) {
    case kEstablished: return win::MIB_TCP_STATE_ESTAB;
    case kSynSent: return win::MIB_TCP_STATE_SYN_SENT;
    case kSynRecv:
    case kNewSynRecv: return win::MIB_TCP_STATE_SYN_RCVD;
    case kFinWait1: return win::MIB_TCP_STATE_FIN_WAIT1;
    case kFinWait2: return win::MIB_TCP_STATE_FIN_WAIT2;
    case kTimeWait: return win::MIB_TCP_STATE_TIME_WAIT;
    case kClose: return win::MIB_TCP_STATE_CLOSED;
    case kCloseWait: return win::MIB_TCP_STATE_CLOSE_WAIT;
    case kLastAck: return win::MIB_TCP_STATE_LAST_ACK;
    case kListen: return win::MIB_TCP_STATE_LISTEN;
    case kClosing: return win::MIB_TCP_STATE_CLOSING;
    default: return 0;
  }
}

// The low 16 bits hold the port in network order; the upper half is 0.
win::DWORD port_word(std::uint16_t port) {
  const std::array<std::uint8_t, 4> bytes = {static_cast<std::uint8_t>(port >> 8),
                                             static_cast<std::uint8_t>(port & 0xFF), 0, 0};
  return std::bit_cast<win::DWORD>(bytes);
}

win::DWORD ipv4_word(const std::array<std::uint8_t, 16>& address) {
  win::DWORD word = 0;
  std::memcpy(&word, address.data(), sizeof(word));
  return word;
}

win::MIB_TCPROW tcp4_row(const InetSocket& socket) {
  return {mib_state(socket.state), ipv4_word(socket.local_address), port_word(socket.local_port),
          ipv4_word(socket.remote_address), port_word(socket.remote_port)};
}

win::MIB_TCPROW_OWNER_PID tcp4_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_TCPROW row = tcp4_row(socket);
  return {row.dwState, row.dwLocalAddr, row.dwLocalPort, row.dwRemoteAddr, row.dwRemotePort, pid};
}

win::MIB_TCP6ROW tcp6_row(const InetSocket& socket) {
  win::MIB_TCP6ROW row{};
  row.State = mib_state(socket.state);
  std::memcpy(row.LocalAddr, socket.local_address.data(), sizeof(row.LocalAddr));
  std::memcpy(row.RemoteAddr, socket.remote_address.data(), sizeof(row.RemoteAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwRemoteScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  row.dwRemotePort = port_word(socket.remote_port);
  return row;
}

win::MIB_TCP6ROW_OWNER_PID tcp6_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_TCP6ROW basic = tcp6_row(socket);
  win::MIB_TCP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, basic.LocalAddr, sizeof(row.ucLocalAddr));
  std::memcpy(row.ucRemoteAddr, basic.RemoteAddr, sizeof(row.ucRemoteAddr));
  row.dwLocalScopeId = basic.dwLocalScopeId;
  row.dwRemoteScopeId = basic.dwRemoteScopeId;
  row.dwLocalPort = basic.dwLocalPort;
  row.dwRemotePort = basic.dwRemotePort;
  row.dwState = basic.State;
  row.dwOwningPid = pid;
  return row;
}

win::MIB_UDPROW udp4_row(const InetSocket& socket) {
  return {ipv4_word(socket.local_address), port_word(socket.local_port)};
}

win::MIB_UDPROW_OWNER_PID udp4_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_UDPROW row = udp4_row(socket);
  return {row.dwLocalAddr, row.dwLocalPort, pid};
}

win::MIB_UDP6ROW udp6_row(const InetSocket& socket) {
  win::MIB_UDP6ROW row{};
  std::memcpy(row.dwLocalAddr, socket.local_address.data(), sizeof(row.dwLocalAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  return row;
}

win::MIB_UDP6ROW_OWNER_PID udp6_owned_row(const InetSocket& socket, win::DWORD pid) {
  const win::MIB_UDP6ROW basic = udp6_row(socket);
  win::MIB_UDP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, basic.dwLocalAddr, sizeof(row.ucLocalAddr));
  row.dwLocalScopeId = basic.dwLocalScopeId;
  row.dwLocalPort = basic.dwLocalPort;
  row.dwOwningPid = pid;
  return row;
}

// dwNumEntries followed by one row per socket; nullopt when it cannot be
// described by a 32-bit size.
template <class Row, class MakeRow>
std::optional<std::vector<std::byte>> encode_table(const std::vector<InetSocket>& sockets,
                                                   MakeRow make_row) {
  const std::size_t total = win::kTableRowsOffset + sockets.size() * sizeof(Row);
  if (total > UINT32_MAX) return std::nullopt;
  std::vector<std::byte> table(total);
  const auto count = static_cast<win::DWORD>(sockets.size());
  std::memcpy(table.data(), &count, sizeof(count));
  std::byte* next = table.data() + win::kTableRowsOffset;
  for (const InetSocket& socket : sockets) {
    const Row row = make_row(socket);
    std::memcpy(next, &row, sizeof(row));
    next += sizeof(row);
  }
  return table;
}

// The pass that finds the owners of the sockets: the bracketed query's own,
// or, outside one, a pass for this table alone.
const SocketOwnerScan& owners_of(const std::vector<InetSocket>& sockets,
                                 std::optional<SocketOwnerScan>& table_pass) {
  std::optional<SocketOwnerScan>& pass = t_query.depth > 0 ? t_query.owners : table_pass;
  if (!pass) pass.emplace();
  std::vector<std::uint64_t> inodes;
  inodes.reserve(sockets.size());
  for (const InetSocket& socket : sockets) inodes.push_back(socket.inode);
  pass->look_for(inodes);
  return *pass;
}

std::optional<std::vector<std::byte>> encode_owned_table(const TableRequest& request,
                                                         const std::vector<InetSocket>& sockets) {
  std::optional<SocketOwnerScan> table_pass;
  const SocketOwnerScan& owners = owners_of(sockets, table_pass);
  const auto owned = [&owners](auto make_row) {
    return [&owners, make_row](const InetSocket& socket) {
      return make_row(socket, owners.owner_of(socket.inode));
    };
  };
  if (request.protocol == Protocol::Tcp) {
    return request.family == win::kAfInet6
               ? encode_table<win::MIB_TCP6ROW_OWNER_PID>(sockets, owned(tcp6_owned_row))
               : encode_table<win::MIB_TCPROW_OWNER_PID>(sockets, owned(tcp4_owned_row));
  }
  return request.family == win::kAfInet6
             ? encode_table<win::MIB_UDP6ROW_OWNER_PID>(sockets, owned(udp6_owned_row))
             : encode_table<win::MIB_UDPROW_OWNER_PID>(sockets, owned(udp4_owned_row));
}

std::optional<std::vector<std::byte>> encode_basic_table(const TableRequest& request,
                                                         const std::vector<InetSocket>& sockets) {
  if (request.protocol == Protocol::Tcp) {
    return request.family == win::kAfInet6 ? encode_table<win::MIB_TCP6ROW>(sockets, tcp6_row)
                                           : encode_table<win::MIB_TCPROW>(sockets, tcp4_row);
  }
  return request.family == win::kAfInet6 ? encode_table<win::MIB_UDP6ROW>(sockets, udp6_row)
                                         : encode_table<win::MIB_UDPROW>(sockets, udp4_row);
}

// The Linux states of the rows of a TCP table class.
std::uint32_t tcp_states(win::TCP_TABLE_CLASS table_class) {
  constexpr std::uint32_t kListenBit = 1u << kListen;
  switch (table_class) {
    case win::TCP_TABLE_BASIC_LISTENER:
    case win::TCP_TABLE_OWNER_PID_LISTENER: return kListenBit;
    case win::TCP_TABLE_BASIC_CONNECTIONS:
    case win::TCP_TABLE_OWNER_PID_CONNECTIONS: return kTcpTableStates & ~kListenBit;
    default: return kTcpTableStates;
  }
}

win::DWORD error_from_errno(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM: return win::ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOBUFS: return win::ERROR_NOT_ENOUGH_MEMORY;
    default: return win::ERROR_NOT_SUPPORTED;  // no such family or protocol here
  }
}

// The table as the system would write it, or the error code of the call.
struct Built {
  std::vector<std::byte> table;
  win::DWORD error = win::NO_ERROR;
};

// The TCP sockets of the request's family, from one dump of both families;
// the other family's are kept for the query's next table of that family.
InetDump tcp_sockets_in_query(const TableRequest& request) {
  std::optional<TcpFamilyDump> kept = std::exchange(t_query.other_tcp_family, std::nullopt);
  if (kept && kept->family == request.family && kept->states == request.states) {
    return {std::move(kept->sockets), 0};
  }
  TcpDumpByFamily dump = dump_tcp_sockets_of_both_families(request.states);
  if (dump.error != 0) return {{}, dump.error};
  const bool ipv6 = request.family == win::kAfInet6;
  t_query.other_tcp_family = TcpFamilyDump{ipv6 ? win::kAfInet : win::kAfInet6, request.states,
                                           std::move(ipv6 ? dump.ipv4 : dump.ipv6)};
  return {std::move(ipv6 ? dump.ipv6 : dump.ipv4), 0};
}

InetDump sockets_of(const TableRequest& request) {
  if (request.protocol == Protocol::Tcp && t_query.depth > 0) return tcp_sockets_in_query(request);
  InetDiagRequest diag;
  diag.family = request.family == win::kAfInet6 ? AF_INET6 : AF_INET;
  diag.protocol = request.protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
  diag.states = request.states;
  return dump_inet_sockets(diag);
}

Built build_table(const TableRequest& request) {
  InetDump dump = sockets_of(request);
  if (dump.error != 0) return {{}, error_from_errno(dump.error)};
  std::vector<InetSocket>& sockets = dump.sockets;

  if (request.sorted) {
    std::sort(sockets.begin(), sockets.end(), [](const InetSocket& a, const InetSocket& b) {
      return std::tie(a.local_address, a.local_port, a.remote_address, a.remote_port) <
             std::tie(b.local_address, b.local_port, b.remote_address, b.remote_port);
    });
  }
  auto table = request.with_owners ? encode_owned_table(request, sockets)
                                   : encode_basic_table(request, sockets);
  if (!table) return {{}, win::ERROR_NOT_ENOUGH_MEMORY};
  return {std::move(*table), win::NO_ERROR};
}

// The size query and the fill of the two-call contract.
win::DWORD answer(const TableRequest& request, void* table, win::DWORD* size) {
  std::optional<Snapshot> snapshot = std::exchange(t_snapshot, std::nullopt);
  Built built;
  if (table != nullptr && snapshot && snapshot->request == request) {
    built.table = std::move(snapshot->table);
  } else {
    built = build_table(request);
    if (built.error != win::NO_ERROR) return built.error;
  }
  const auto needed = static_cast<win::DWORD>(built.table.size());
  if (table == nullptr || *size < needed) {
    *size = needed;
    t_snapshot = Snapshot{request, std::move(built.table)};
    return win::ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(table, built.table.data(), built.table.size());
  return win::NO_ERROR;
}

bool known_family(win::ULONG family) {
  return family == win::kAfInet || family == win::kAfInet6;
}

}  // namespace

win::DWORD LinuxIpHelper::GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
                                              win::ULONG address_family,
                                              win::TCP_TABLE_CLASS table_class,
                                              win::ULONG reserved) {
  if (size == nullptr || reserved != 0 || !known_family(address_family) ||
      table_class < win::TCP_TABLE_BASIC_LISTENER ||
      table_class > win::TCP_TABLE_OWNER_MODULE_ALL) {
    return win::ERROR_INVALID_PARAMETER;
  }
  const bool basic = table_class <= win::TCP_TABLE_BASIC_ALL;
  // The basic classes are IPv4 only, as on Windows; the module classes are
  // not provided.
  if ((basic && address_family == win::kAfInet6) || table_class > win::TCP_TABLE_OWNER_PID_ALL) {
    return win::ERROR_NOT_SUPPORTED;
  }
  return answer(
      {Protocol::Tcp, address_family, tcp_states(table_class), !basic, order != win::FALSE}, table,
      size);
}

win::DWORD LinuxIpHelper::GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                              win::ULONG address_family,
                                              win::UDP_TABLE_CLASS table_class,
                                              win::ULONG reserved) {
  if (size == nullptr || reserved != 0 || !known_family(address_family) ||
      table_class < win::UDP_TABLE_BASIC || table_class > win::UDP_TABLE_OWNER_MODULE) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (table_class == win::UDP_TABLE_OWNER_MODULE) return win::ERROR_NOT_SUPPORTED;
  return answer({Protocol::Udp, address_family, ~0u, table_class == win::UDP_TABLE_OWNER_PID,
                 order != win::FALSE},
                table, size);
}

win::ULONG LinuxIpHelper::GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size,
                                       win::BOOL order) {
  if (size == nullptr) return win::ERROR_INVALID_PARAMETER;
  return answer({Protocol::Tcp, win::kAfInet6, kTcpTableStates, false, order != win::FALSE}, table,
                size);
}

void LinuxIpHelper::begin_table_query() {
  ++t_query.depth;
}

void LinuxIpHelper::end_table_query() {
  if (t_query.depth > 0 && --t_query.depth == 0) t_query = TableQuery{};
}

}  // namespace hostlens::platform::linux_host
