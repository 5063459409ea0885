// IP Helper constants and the table layouts of 64-bit Windows, with and
// without the owning process.
// Every table starts with dwNumEntries and is followed by its rows; each port
// field is a 32-bit word whose low 16 bits hold the port in network order.
#pragma once

#include <cstddef>

#include "platform/win/types.h"

namespace hostlens::win {

using UCHAR = std::uint8_t;

constexpr DWORD NO_ERROR = 0;

// AF_INET and AF_INET6 as Windows numbers them, named apart from the
// system headers' macros.
constexpr ULONG kAfInet = 2;
constexpr ULONG kAfInet6 = 23;

enum TCP_TABLE_CLASS : std::int32_t {
  TCP_TABLE_BASIC_LISTENER = 0,
  TCP_TABLE_BASIC_CONNECTIONS = 1,
  TCP_TABLE_BASIC_ALL = 2,
  TCP_TABLE_OWNER_PID_LISTENER = 3,
  TCP_TABLE_OWNER_PID_CONNECTIONS = 4,
  TCP_TABLE_OWNER_PID_ALL = 5,
  TCP_TABLE_OWNER_MODULE_LISTENER = 6,
  TCP_TABLE_OWNER_MODULE_CONNECTIONS = 7,
  TCP_TABLE_OWNER_MODULE_ALL = 8,
};

enum UDP_TABLE_CLASS : std::int32_t {
  UDP_TABLE_BASIC = 0,
  UDP_TABLE_OWNER_PID = 1,
  UDP_TABLE_OWNER_MODULE = 2,
};

// dwState of the TCP rows.
constexpr DWORD MIB_TCP_STATE_CLOSED = 1;
constexpr DWORD MIB_TCP_STATE_LISTEN = 2;
constexpr DWORD MIB_TCP_STATE_SYN_SENT = 3;
constexpr DWORD MIB_TCP_STATE_SYN_RCVD = 4;
constexpr DWORD MIB_TCP_STATE_ESTAB = 5;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT1 = 6;
constexpr DWORD MIB_TCP_STATE_FIN_WAIT2 = 7;
constexpr DWORD MIB_TCP_STATE_CLOSE_WAIT = 8;
constexpr DWORD MIB_TCP_STATE_CLOSING = 9;
constexpr DWORD MIB_TCP_STATE_LAST_ACK = 10;
constexpr DWORD MIB_TCP_STATE_TIME_WAIT = 11;
constexpr DWORD MIB_TCP_STATE_DELETE_TCB = 12;

struct MIB_TCPROW_OWNER_PID {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
  DWORD dwOwningPid;
};
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24);
static_assert(offsetof(MIB_TCPROW_OWNER_PID, dwRemotePort) == 16);
static_assert(offsetof(MIB_TCPROW_OWNER_PID, dwOwningPid) == 20);

struct MIB_TCP6ROW_OWNER_PID {
  UCHAR ucLocalAddr[16];
  DWORD dwLocalScopeId;
  DWORD dwLocalPort;
  UCHAR ucRemoteAddr[16];
  DWORD dwRemoteScopeId;
  DWORD dwRemotePort;
  DWORD dwState;
  DWORD dwOwningPid;
};
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == 56);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwLocalPort) == 20);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, ucRemoteAddr) == 24);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwRemotePort) == 44);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwState) == 48);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwOwningPid) == 52);

struct MIB_UDPROW_OWNER_PID {
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwOwningPid;
};
static_assert(sizeof(MIB_UDPROW_OWNER_PID) == 12);
static_assert(offsetof(MIB_UDPROW_OWNER_PID, dwOwningPid) == 8);

struct MIB_UDP6ROW_OWNER_PID {
  UCHAR ucLocalAddr[16];
  DWORD dwLocalScopeId;
  DWORD dwLocalPort;
  DWORD dwOwningPid;
};
static_assert(sizeof(MIB_UDP6ROW_OWNER_PID) == 28);
static_assert(offsetof(MIB_UDP6ROW_OWNER_PID, dwLocalPort) == 20);
static_assert(offsetof(MIB_UDP6ROW_OWNER_PID, dwOwningPid) == 24);

// The rows without the owning process. The first five fields of
// MIB_TCPROW_OWNER_PID have the MIB_TCPROW layout.
struct MIB_TCPROW {
  DWORD dwState;
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
  DWORD dwRemoteAddr;
  DWORD dwRemotePort;
};
static_assert(sizeof(MIB_TCPROW) == 20);

// IN6_ADDR is 16 bytes aligned to 2, so no field below is padded.
struct MIB_TCP6ROW {
  DWORD State;
  UCHAR LocalAddr[16];
  DWORD dwLocalScopeId;
  DWORD dwLocalPort;
  UCHAR RemoteAddr[16];
  DWORD dwRemoteScopeId;
  DWORD dwRemotePort;
};
static_assert(sizeof(MIB_TCP6ROW) == 52);
static_assert(offsetof(MIB_TCP6ROW, dwLocalPort) == 24);
static_assert(offsetof(MIB_TCP6ROW, RemoteAddr) == 28);
static_assert(offsetof(MIB_TCP6ROW, dwRemotePort) == 48);

struct MIB_UDPROW {
  DWORD dwLocalAddr;
  DWORD dwLocalPort;
};
static_assert(sizeof(MIB_UDPROW) == 8);

struct MIB_UDP6ROW {
  UCHAR dwLocalAddr[16];
  DWORD dwLocalScopeId;
  DWORD dwLocalPort;
};
static_assert(sizeof(MIB_UDP6ROW) == 24);

// The tables: the row count, then the rows (declared with one row, as the
// system's headers do; the real tables hold dwNumEntries of them).
template <class Row>
struct MIB_ROW_TABLE {
  DWORD dwNumEntries;
  Row table[1];
};
using MIB_TCPTABLE_OWNER_PID = MIB_ROW_TABLE<MIB_TCPROW_OWNER_PID>;
using MIB_TCP6TABLE_OWNER_PID = MIB_ROW_TABLE<MIB_TCP6ROW_OWNER_PID>;
using MIB_UDPTABLE_OWNER_PID = MIB_ROW_TABLE<MIB_UDPROW_OWNER_PID>;
using MIB_UDP6TABLE_OWNER_PID = MIB_ROW_TABLE<MIB_UDP6ROW_OWNER_PID>;
using MIB_TCPTABLE = MIB_ROW_TABLE<MIB_TCPROW>;
using MIB_TCP6TABLE = MIB_ROW_TABLE<MIB_TCP6ROW>;
using MIB_UDPTABLE = MIB_ROW_TABLE<MIB_UDPROW>;
using MIB_UDP6TABLE = MIB_ROW_TABLE<MIB_UDP6ROW>;
static_assert(offsetof(MIB_TCPTABLE_OWNER_PID, table) == 4);
static_assert(offsetof(MIB_TCP6TABLE_OWNER_PID, table) == 4);
static_assert(offsetof(MIB_UDPTABLE_OWNER_PID, table) == 4);
static_assert(offsetof(MIB_UDP6TABLE_OWNER_PID, table) == 4);
static_assert(offsetof(MIB_TCPTABLE, table) == 4);
static_assert(offsetof(MIB_TCP6TABLE, table) == 4);
static_assert(offsetof(MIB_UDPTABLE, table) == 4);
static_assert(offsetof(MIB_UDP6TABLE, table) == 4);

// Where the rows of every table begin.
constexpr std::size_t kTableRowsOffset = offsetof(MIB_TCPTABLE_OWNER_PID, table);

}  // namespace hostlens::win
