// GetExtendedTcpTable and GetExtendedUdpTable from sock_diag dumps.
//
// A size query builds the whole table and keeps it for the calling thread;
// the next call on that thread, when it asks for the same table with a
// buffer, is filled from that snapshot, so that the two calls describe one
// moment. Any other call discards the snapshot.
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

struct TableRequest {
  Protocol protocol;
  win::ULONG family;
  std::int32_t table_class;
  bool sorted;
  bool operator==(const TableRequest&) const = default;
};

struct Snapshot {
  TableRequest request;
  std::vector<std::byte> table;
};

thread_local std::optional<Snapshot> t_snapshot;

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

win::MIB_TCPROW_OWNER_PID tcp4_row(const InetSocket& socket, win::DWORD pid) {
  return {mib_state(socket.state),       ipv4_word(socket.local_address),
          port_word(socket.local_port),  ipv4_word(socket.remote_address),
          port_word(socket.remote_port), pid};
}

win::MIB_TCP6ROW_OWNER_PID tcp6_row(const InetSocket& socket, win::DWORD pid) {
  win::MIB_TCP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, socket.local_address.data(), sizeof(row.ucLocalAddr));
  std::memcpy(row.ucRemoteAddr, socket.remote_address.data(), sizeof(row.ucRemoteAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwRemoteScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  row.dwRemotePort = port_word(socket.remote_port);
  row.dwState = mib_state(socket.state);
  row.dwOwningPid = pid;
  return row;
}

win::MIB_UDPROW_OWNER_PID udp4_row(const InetSocket& socket, win::DWORD pid) {
  return {ipv4_word(socket.local_address), port_word(socket.local_port), pid};
}

win::MIB_UDP6ROW_OWNER_PID udp6_row(const InetSocket& socket, win::DWORD pid) {
  win::MIB_UDP6ROW_OWNER_PID row{};
  std::memcpy(row.ucLocalAddr, socket.local_address.data(), sizeof(row.ucLocalAddr));
  row.dwLocalScopeId = socket.interface;
  row.dwLocalPort = port_word(socket.local_port);
  row.dwOwningPid = pid;
  return row;
}

// dwNumEntries followed by the rows; nullopt when it cannot be described by
// a 32-bit size.
template <class Row, class MakeRow>
std::optional<std::vector<std::byte>> encode_table(const std::vector<InetSocket>& sockets,
                                                   MakeRow make_row) {
  const std::size_t total = win::kTableRowsOffset + sockets.size() * sizeof(Row);
  if (total > UINT32_MAX) return std::nullopt;

  std::vector<std::uint64_t> inodes;
  inodes.reserve(sockets.size());
  for (const InetSocket& socket : sockets) inodes.push_back(socket.inode);
  const auto owners = find_socket_owners(inodes);

  std::vector<std::byte> table(total);
  const auto count = static_cast<win::DWORD>(sockets.size());
  std::memcpy(table.data(), &count, sizeof(count));
  std::byte* next = table.data() + win::kTableRowsOffset;
  for (const InetSocket& socket : sockets) {
    const auto owner = owners.find(socket.inode);
    const Row row = make_row(socket, owner == owners.end() ? 0 : owner->second);
    std::memcpy(next, &row, sizeof(row));
    next += sizeof(row);
  }
  return table;
}

std::uint32_t diag_states(const TableRequest& request) {
  if (request.protocol == Protocol::Udp) return ~0u;
  constexpr std::uint32_t kListenBit = 1u << kListen;
  switch (request.table_class) {
    case win::TCP_TABLE_OWNER_PID_LISTENER: return kListenBit;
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

Built build_table(const TableRequest& request) {
  const bool ipv6 = request.family == win::kAfInet6;
  InetDiagRequest diag;
  diag.family = ipv6 ? AF_INET6 : AF_INET;
  diag.protocol = request.protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
  diag.states = diag_states(request);
  InetDump dump = dump_inet_sockets(diag);
  if (dump.error != 0) return {{}, error_from_errno(dump.error)};
  std::vector<InetSocket>& sockets = dump.sockets;

  if (request.sorted) {
    std::sort(sockets.begin(), sockets.end(), [](const InetSocket& a, const InetSocket& b) {
      return std::tie(a.local_address, a.local_port, a.remote_address, a.remote_port) <
             std::tie(b.local_address, b.local_port, b.remote_address, b.remote_port);
    });
  }
  std::optional<std::vector<std::byte>> table;
  if (request.protocol == Protocol::Tcp) {
    table = ipv6 ? encode_table<win::MIB_TCP6ROW_OWNER_PID>(sockets, tcp6_row)
                 : encode_table<win::MIB_TCPROW_OWNER_PID>(sockets, tcp4_row);
  } else {
    table = ipv6 ? encode_table<win::MIB_UDP6ROW_OWNER_PID>(sockets, udp6_row)
                 : encode_table<win::MIB_UDPROW_OWNER_PID>(sockets, udp4_row);
  }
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
  if (table_class < win::TCP_TABLE_OWNER_PID_LISTENER ||
      table_class > win::TCP_TABLE_OWNER_PID_ALL) {
    return win::ERROR_NOT_SUPPORTED;  // the basic and module layouts are not provided
  }
  return answer({Protocol::Tcp, address_family, table_class, order != win::FALSE}, table, size);
}

win::DWORD LinuxIpHelper::GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                              win::ULONG address_family,
                                              win::UDP_TABLE_CLASS table_class,
                                              win::ULONG reserved) {
  if (size == nullptr || reserved != 0 || !known_family(address_family) ||
      table_class < win::UDP_TABLE_BASIC || table_class > win::UDP_TABLE_OWNER_MODULE) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (table_class != win::UDP_TABLE_OWNER_PID) return win::ERROR_NOT_SUPPORTED;
  return answer({Protocol::Udp, address_family, table_class, order != win::FALSE}, table, size);
}

}  // namespace hostlens::platform::linux_host
