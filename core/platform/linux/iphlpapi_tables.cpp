// GetExtendedTcpTable, GetExtendedUdpTable and GetTcp6Table from sock_diag
// dumps, with the owners from socket_owner_search.h.
//
// A size query builds the whole table and keeps it for the calling thread;
// the next call on that thread, when it asks for the same table with a
// buffer, is filled from that snapshot, so that the two calls describe one
// moment. Any other call discards the snapshot.
//
// Inside a bracketed query, the owners of all of the query's tables are
// found once (one run of the iterator, or one pass over /proc), and each
// table is dumped once: every read of it in the bracket, with or without
// owners, is built from that one reading. A TCP table is dumped with the
// other family's sockets, so the kernel walks its TCP tables once for both.
// A bracket about one process holds only that process's rows in its owner
// tables, so that the /proc pass need look no further than that process
// and those below it. Outside a bracket, each table is a dump and a search
// of its own.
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

#include "platform/host/iphlpapi.h"
#include "platform/linux/iphlpapi_rows.h"
#include "platform/linux/readers/sock_diag.h"
#include "platform/linux/socket_owner_search.h"

namespace hostlens::platform::linux_host {
namespace {

enum class Protocol : std::uint8_t { Tcp, Udp };

// What a table call asks for.
struct TableRequest {
  Protocol protocol;
  win::ULONG family;
  std::uint32_t states;  // bit n asks for sockets in Linux state n
  bool with_owners;
  bool sorted;
  std::optional<std::uint32_t> only_owner;  // with owners: the rows of this owner alone
  bool operator==(const TableRequest&) const = default;
};

struct Snapshot {
  TableRequest request;
  std::vector<std::byte> table;
};

thread_local std::optional<Snapshot> t_snapshot;

// The sockets of one table, as the bracketed query first read them.
struct TableDump {
  Protocol protocol;
  win::ULONG family;
  std::uint32_t states;
  std::vector<InetSocket> sockets;
};

// The bracketed query under way on this thread: the process it is about,
// if any, its owner search, begun at the first table that needs owners, and
// the dumps of the tables it has read.
struct TableQuery {
  int depth = 0;
  std::optional<std::uint32_t> only_owner;
  std::optional<bool> may_own_sockets;  // of that process, once asked
  FoundOwners owners;
  std::vector<TableDump> dumps;
};

thread_local TableQuery t_query;

// Whether the process the bracket is about may own sockets: not when it
// holds none, which its own descriptors tell at little cost; then its
// owner tables are empty, with no dump and no search. Where /proc belongs
// to another pid namespace, its pids are not the caller's, and the tables
// are read. 0 or the errno of a resource failure.
int learn_whether_process_may_own_sockets(std::uint32_t pid) {
  if (t_query.may_own_sockets) return 0;
  bool holds = true;
  if (proc_numbers_processes_as_the_caller_does()) {
    if (const int failure = holds_sockets(pid, holds); failure != 0) return failure;
  }
  t_query.may_own_sockets = holds;
  return 0;
}

// The search for the owners of a table's sockets: the bracketed query's
// own, begun at its first table that needs owners, or, outside one, a
// search for this table alone.
FoundOwners& owner_search_for(const TableRequest& request, OwnerSearch search,
                              FoundOwners& table_search) {
  FoundOwners& found = t_query.depth > 0 ? t_query.owners : table_search;
  if (!found.owners && found.error == 0) found = socket_owners_by(search, request.only_owner);
  return found;
}

std::vector<std::uint64_t> inodes_of(const std::vector<InetSocket>& sockets) {
  std::vector<std::uint64_t> inodes;
  inodes.reserve(sockets.size());
  for (const InetSocket& socket : sockets) inodes.push_back(socket.inode);
  return inodes;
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
    case EMFILE:
    case ENFILE: return win::ERROR_TOO_MANY_OPEN_FILES;
    // see: net/ipv4/inet_diag.c: ENOENT when no module (tcp_diag, udp_diag) serves it
    default: return win::ERROR_NOT_SUPPORTED;  // no such family or protocol here
  }
}

// The table as the system would write it, or the error code of the call.
struct Built {
  std::vector<std::byte> table;
  win::DWORD error = win::NO_ERROR;
};

const TableDump* dump_in_query(Protocol protocol, win::ULONG family, std::uint32_t states) {
  const auto found = std::find_if(t_query.dumps.begin(), t_query.dumps.end(), [&](const auto& d) {
    return d.protocol == protocol && d.family == family && d.states == states;
  });
  return found == t_query.dumps.end() ? nullptr : &*found;
}

InetDump dump_table(const TableRequest& request) {
  InetDiagRequest diag;
  diag.family = request.family == win::kAfInet6 ? AF_INET6 : AF_INET;
  diag.protocol = request.protocol == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
  diag.states = request.states;
  return dump_inet_sockets(diag);
}

// The sockets of the request's table: the bracketed query's dump of it,
// made at its first read (a TCP dump holds both families).
InetDump sockets_in_query(const TableRequest& request) {
  if (const TableDump* kept = dump_in_query(request.protocol, request.family, request.states)) {
    return {kept->sockets, 0};
  }
  if (request.protocol == Protocol::Udp) {
    InetDump dump = dump_table(request);
    if (dump.error == 0) {
      t_query.dumps.push_back({Protocol::Udp, request.family, request.states, dump.sockets});
    }
    return dump;
  }
  TcpDumpByFamily dump = dump_tcp_sockets_of_both_families(request.states);
  if (dump.error != 0) return {{}, dump.error};
  t_query.dumps.push_back({Protocol::Tcp, win::kAfInet, request.states, std::move(dump.ipv4)});
  t_query.dumps.push_back({Protocol::Tcp, win::kAfInet6, request.states, std::move(dump.ipv6)});
  return {dump_in_query(Protocol::Tcp, request.family, request.states)->sockets, 0};
}

InetDump sockets_of(const TableRequest& request) {
  return t_query.depth > 0 ? sockets_in_query(request) : dump_table(request);
}

Built build_table(const TableRequest& request, OwnerSearch search) {
  const bool about_one_process = request.with_owners && request.only_owner.value_or(0) != 0;
  if (about_one_process) {
    const int failure = learn_whether_process_may_own_sockets(*request.only_owner);
    if (failure != 0) return {{}, error_from_errno(failure)};
    if (!*t_query.may_own_sockets) {
      return {*encode_table(request.protocol == Protocol::Tcp, request.family == win::kAfInet6, {},
                            nullptr),
              win::NO_ERROR};
    }
  }
  InetDump dump = sockets_of(request);
  if (dump.error != 0) return {{}, error_from_errno(dump.error)};
  std::vector<InetSocket>& sockets = dump.sockets;

  if (request.sorted) {
    std::sort(sockets.begin(), sockets.end(), [](const InetSocket& a, const InetSocket& b) {
      return std::tie(a.local_address, a.local_port, a.remote_address, a.remote_port) <
             std::tie(b.local_address, b.local_port, b.remote_address, b.remote_port);
    });
  }
  FoundOwners table_search;
  const SocketOwners* owners = nullptr;
  if (request.with_owners) {
    FoundOwners& found = owner_search_for(request, search, table_search);
    const int error = found.owners ? found.owners->look_for(inodes_of(sockets)) : found.error;
    if (error != 0) return {{}, error_from_errno(error)};
    owners = found.owners.get();
    if (request.only_owner) {
      std::erase_if(sockets, [&](const InetSocket& socket) {
        return owners->owner_of(socket.inode) != *request.only_owner;
      });
    }
  }
  auto table = encode_table(request.protocol == Protocol::Tcp, request.family == win::kAfInet6,
                            sockets, owners);
  if (!table) return {{}, win::ERROR_NOT_ENOUGH_MEMORY};
  return {std::move(*table), win::NO_ERROR};
}

// The size query and the fill of the two-call contract.
win::DWORD answer(TableRequest request, OwnerSearch search, void* table, win::DWORD* size) {
  if (request.with_owners) request.only_owner = t_query.only_owner;
  std::optional<Snapshot> snapshot = std::exchange(t_snapshot, std::nullopt);
  Built built;
  if (table != nullptr && snapshot && snapshot->request == request) {
    built.table = std::move(snapshot->table);
  } else {
    built = build_table(request, search);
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

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::DWORD HostIpHelper::GetExtendedTcpTable(void* table, win::DWORD* size, win::BOOL order,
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
      {Protocol::Tcp, address_family, tcp_states(table_class), !basic, order != win::FALSE, {}},
      owner_search_, table, size);
}

win::DWORD HostIpHelper::GetExtendedUdpTable(void* table, win::DWORD* size, win::BOOL order,
                                             win::ULONG address_family,
                                             win::UDP_TABLE_CLASS table_class,
                                             win::ULONG reserved) {
  if (size == nullptr || reserved != 0 || !known_family(address_family) ||
      table_class < win::UDP_TABLE_BASIC || table_class > win::UDP_TABLE_OWNER_MODULE) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (table_class == win::UDP_TABLE_OWNER_MODULE) return win::ERROR_NOT_SUPPORTED;
  return answer({Protocol::Udp,
                 address_family,
                 ~0u,
                 table_class == win::UDP_TABLE_OWNER_PID,
                 order != win::FALSE,
                 {}},
                owner_search_, table, size);
}

win::ULONG HostIpHelper::GetTcp6Table(win::MIB_TCP6TABLE* table, win::ULONG* size,
                                      win::BOOL order) {
  if (size == nullptr) return win::ERROR_INVALID_PARAMETER;
  return answer({Protocol::Tcp, win::kAfInet6, kTcpTableStates, false, order != win::FALSE, {}},
                owner_search_, table, size);
}

HostIpHelper::HostIpHelper(OwnerSearch owner_search) : owner_search_(owner_search) {}

void HostIpHelper::begin_table_query() {
  ++t_query.depth;
}

// The outermost bracket says what the whole query is about.
void HostIpHelper::begin_process_table_query(std::uint32_t pid) {
  if (t_query.depth++ == 0) t_query.only_owner = pid;
}

void HostIpHelper::end_table_query() {
  if (t_query.depth > 0 && --t_query.depth == 0) t_query = TableQuery{};
}

}  // namespace hostlens::platform
