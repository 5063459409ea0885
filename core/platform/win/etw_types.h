// Types, constants and record layouts of the event-tracing operations
// (advapi32 trace sessions, tdh event decoding, ole32 GUIDs and the kernel32
// version checks), as 64-bit Windows lays them out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/file_types.h"  // FILETIME
#include "platform/win/types.h"

namespace hostlens::win {

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONG64 = std::uint64_t;
using DWORDLONG = std::uint64_t;
using CHAR = char;
using TRACEHANDLE = ULONG64;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16);

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

constexpr TRACEHANDLE INVALID_PROCESSTRACE_HANDLE = ~TRACEHANDLE{0};

// Kernel providers and the system trace's control GUID.
constexpr GUID SystemTraceControlGuid = {
    0x9e814aad, 0x3204, 0x11d2, {0x9a, 0x82, 0x00, 0x60, 0x08, 0xa8, 0x69, 0x39}};
constexpr GUID TcpIpGuid = {
    0x9a280ac0, 0xc8e0, 0x11d1, {0x84, 0xe2, 0x00, 0xc0, 0x4f, 0xb9, 0x98, 0xa2}};
constexpr GUID UdpIpGuid = {
    0xbf3a50c5, 0xa9c9, 0x4988, {0xa0, 0x05, 0x2d, 0xf0, 0xb7, 0xc8, 0x0f, 0x80}};

constexpr const WCHAR* KERNEL_LOGGER_NAMEW = u"NT Kernel Logger";

// Session properties.
constexpr ULONG WNODE_FLAG_TRACED_GUID = 0x00020000;
constexpr ULONG EVENT_TRACE_REAL_TIME_MODE = 0x00000100;
constexpr ULONG EVENT_TRACE_SYSTEM_LOGGER_MODE = 0x02000000;
constexpr ULONG EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING = 0x10000000;
constexpr ULONG EVENT_TRACE_FLAG_NETWORK_TCPIP = 0x00010000;
constexpr ULONG EVENT_TRACE_CONTROL_QUERY = 0;
constexpr ULONG EVENT_TRACE_CONTROL_STOP = 1;

// Consumer modes.
constexpr ULONG PROCESS_TRACE_MODE_REAL_TIME = 0x00000100;
constexpr ULONG PROCESS_TRACE_MODE_EVENT_RECORD = 0x10000000;

struct WNODE_HEADER {
  ULONG BufferSize;
  ULONG ProviderId;
  ULONG64 HistoricalContext;
  LONGLONG TimeStamp;
  GUID Guid;
  ULONG ClientContext;
  ULONG Flags;
};
static_assert(sizeof(WNODE_HEADER) == 48);
static_assert(offsetof(WNODE_HEADER, Guid) == 24);
static_assert(offsetof(WNODE_HEADER, ClientContext) == 40);

struct EVENT_TRACE_PROPERTIES {
  WNODE_HEADER Wnode;
  ULONG BufferSize;
  ULONG MinimumBuffers;
  ULONG MaximumBuffers;
  ULONG MaximumFileSize;
  ULONG LogFileMode;
  ULONG FlushTimer;
  ULONG EnableFlags;
  LONG AgeLimit;
  ULONG NumberOfBuffers;
  ULONG FreeBuffers;
  ULONG EventsLost;
  ULONG BuffersWritten;
  ULONG LogBuffersLost;
  ULONG RealTimeBuffersLost;
  HANDLE LoggerThreadId;
  ULONG LogFileNameOffset;
  ULONG LoggerNameOffset;
};
static_assert(sizeof(EVENT_TRACE_PROPERTIES) == 120);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LogFileMode) == 64);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, EnableFlags) == 72);
static_assert(offsetof(EVENT_TRACE_PROPERTIES, LoggerNameOffset) == 116);

struct EVENT_DESCRIPTOR {
  USHORT Id;
  UCHAR Version;
  UCHAR Channel;
  UCHAR Level;
  UCHAR Opcode;
  USHORT Task;
  ULONGLONG Keyword;
};
static_assert(sizeof(EVENT_DESCRIPTOR) == 16);

constexpr USHORT EVENT_HEADER_FLAG_32_BIT_HEADER = 0x0020;
constexpr USHORT EVENT_HEADER_FLAG_64_BIT_HEADER = 0x0040;
constexpr USHORT EVENT_HEADER_FLAG_CLASSIC_HEADER = 0x0100;

struct EVENT_HEADER {
  USHORT Size;
  USHORT HeaderType;
  USHORT Flags;
  USHORT EventProperty;
  ULONG ThreadId;
  ULONG ProcessId;
  LONGLONG TimeStamp;
  GUID ProviderId;
  EVENT_DESCRIPTOR EventDescriptor;
  ULONG64 ProcessorTime;
  GUID ActivityId;
};
static_assert(sizeof(EVENT_HEADER) == 80);
static_assert(offsetof(EVENT_HEADER, ProviderId) == 24);
static_assert(offsetof(EVENT_HEADER, EventDescriptor) == 40);

struct ETW_BUFFER_CONTEXT {
  USHORT ProcessorIndex;
  USHORT LoggerId;
};

struct EVENT_RECORD {
  EVENT_HEADER EventHeader;
  ETW_BUFFER_CONTEXT BufferContext;
  USHORT ExtendedDataCount;
  USHORT UserDataLength;
  void* ExtendedData;
  void* UserData;
  void* UserContext;
};
static_assert(sizeof(EVENT_RECORD) == 112);
static_assert(offsetof(EVENT_RECORD, UserDataLength) == 86);
static_assert(offsetof(EVENT_RECORD, UserContext) == 104);

using PEVENT_RECORD_CALLBACK = void (*)(EVENT_RECORD* event);

// The consumer's description of the trace it opens. The classic-event and
// log-file header members are kept as opaque storage of their sizes: only
// real-time event-record consumers are used here.
struct EVENT_TRACE_LOGFILEW {
  WCHAR* LogFileName;
  WCHAR* LoggerName;
  LONGLONG CurrentTime;
  ULONG BuffersRead;
  ULONG ProcessTraceMode;
  alignas(8) BYTE CurrentEvent[88];    // EVENT_TRACE
  alignas(8) BYTE LogfileHeader[280];  // TRACE_LOGFILE_HEADER
  void* BufferCallback;
  ULONG BufferSize;
  ULONG Filled;
  ULONG EventsLost;
  PEVENT_RECORD_CALLBACK EventRecordCallback;
  ULONG IsKernelTrace;
  void* Context;
};
static_assert(sizeof(EVENT_TRACE_LOGFILEW) == 448);
static_assert(offsetof(EVENT_TRACE_LOGFILEW, ProcessTraceMode) == 28);
static_assert(offsetof(EVENT_TRACE_LOGFILEW, EventRecordCallback) == 424);
static_assert(offsetof(EVENT_TRACE_LOGFILEW, Context) == 440);

// Event decoding (tdh).
enum TDH_INTYPE : USHORT {
  TDH_INTYPE_NULL = 0,
  TDH_INTYPE_UNICODESTRING = 1,
  TDH_INTYPE_ANSISTRING = 2,
  TDH_INTYPE_INT8 = 3,
  TDH_INTYPE_UINT8 = 4,
  TDH_INTYPE_INT16 = 5,
  TDH_INTYPE_UINT16 = 6,
  TDH_INTYPE_INT32 = 7,
  TDH_INTYPE_UINT32 = 8,
  TDH_INTYPE_INT64 = 9,
  TDH_INTYPE_UINT64 = 10,
  TDH_INTYPE_FLOAT = 11,
  TDH_INTYPE_DOUBLE = 12,
  TDH_INTYPE_BOOLEAN = 13,
  TDH_INTYPE_BINARY = 14,
  TDH_INTYPE_GUID = 15,
  TDH_INTYPE_POINTER = 16,
  TDH_INTYPE_FILETIME = 17,
  TDH_INTYPE_SYSTEMTIME = 18,
  TDH_INTYPE_SID = 19,
  TDH_INTYPE_HEXINT32 = 20,
  TDH_INTYPE_HEXINT64 = 21,
};

constexpr ULONG PropertyStruct = 0x1;
constexpr ULONG PropertyParamLength = 0x2;
constexpr ULONG PropertyParamCount = 0x4;
constexpr ULONG PropertyParamFixedLength = 0x10;
constexpr ULONG PropertyParamFixedCount = 0x20;

constexpr ULONG DecodingSourceWbem = 1;

struct EVENT_PROPERTY_INFO {
  ULONG Flags;
  ULONG NameOffset;
  USHORT InType;   // or StructStartIndex, for a structure
  USHORT OutType;  // or NumOfStructMembers
  ULONG MapNameOffset;
  USHORT count;
  USHORT length;
  ULONG Tags;
};
static_assert(sizeof(EVENT_PROPERTY_INFO) == 24);

struct TRACE_EVENT_INFO {
  GUID ProviderGuid;
  GUID EventGuid;
  EVENT_DESCRIPTOR EventDescriptor;
  ULONG DecodingSource;
  ULONG ProviderNameOffset;
  ULONG LevelNameOffset;
  ULONG ChannelNameOffset;
  ULONG KeywordsNameOffset;
  ULONG TaskNameOffset;
  ULONG OpcodeNameOffset;
  ULONG EventMessageOffset;
  ULONG ProviderMessageOffset;
  ULONG BinaryXMLOffset;
  ULONG BinaryXMLSize;
  ULONG EventNameOffset;
  ULONG EventAttributesOffset;
  ULONG PropertyCount;
  ULONG TopLevelPropertyCount;
  ULONG Flags;
  EVENT_PROPERTY_INFO EventPropertyInfoArray[1];
};
static_assert(sizeof(TRACE_EVENT_INFO) == 136);
static_assert(offsetof(TRACE_EVENT_INFO, PropertyCount) == 100);
static_assert(offsetof(TRACE_EVENT_INFO, EventPropertyInfoArray) == 112);

struct TDH_CONTEXT {
  ULONGLONG ParameterValue;
  ULONG ParameterType;
  ULONG ParameterSize;
};
static_assert(sizeof(TDH_CONTEXT) == 16);

struct PROPERTY_DATA_DESCRIPTOR {
  ULONGLONG PropertyName;  // address of the property's UTF-16 name
  ULONG ArrayIndex;
  ULONG Reserved;
};
static_assert(sizeof(PROPERTY_DATA_DESCRIPTOR) == 16);

// Version checks (kernel32).
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

constexpr DWORD VER_MINORVERSION = 0x01;
constexpr DWORD VER_MAJORVERSION = 0x02;
constexpr DWORD VER_BUILDNUMBER = 0x04;
constexpr DWORD VER_PLATFORMID = 0x08;
constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;
constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

constexpr HRESULT S_OK = 0;

}  // namespace hostlens::win
