// Compiled into every Windows build, and nothing to run: our own Win32
// definitions (platform/win/) against the SDK's. Every scalar has the SDK's
// size and signedness, every record its size, alignment and field offsets,
// and every constant its value.
//
// The SDK defines most of our constants' names as macros, so no name can be
// written both ways in one place. Each list below is expanded twice: before
// the SDK is included, into copies of our values (namespace ours), and after
// it, into comparisons of each copy with the name as the SDK now reads it.
#include <cstddef>
#include <type_traits>
#include <utility>

#include "platform/event_tracing.h"
#include "platform/iphlpapi.h"
#include "platform/kernel32.h"
#include "platform/pdh.h"

// Constants that the SDK names as we do: macros or enumerators. This SDK's
// tdh.h lacks two kinds of ours, which are checked nowhere: the TDH_INTYPE_*
// input types and PropertyParamFixedCount.
#define HOSTLENS_CONSTANTS(X)               \
  /* types.h */                             \
  X(FALSE)                                  \
  X(TRUE)                                   \
  X(ERROR_SUCCESS)                          \
  X(ERROR_FILE_NOT_FOUND)                   \
  X(ERROR_PATH_NOT_FOUND)                   \
  X(ERROR_TOO_MANY_OPEN_FILES)              \
  X(ERROR_ACCESS_DENIED)                    \
  X(ERROR_INVALID_HANDLE)                   \
  X(ERROR_NOT_ENOUGH_MEMORY)                \
  X(ERROR_OUTOFMEMORY)                      \
  X(ERROR_NO_MORE_FILES)                    \
  X(ERROR_NOT_SUPPORTED)                    \
  X(ERROR_INVALID_PARAMETER)                \
  X(ERROR_INSUFFICIENT_BUFFER)              \
  X(ERROR_MOD_NOT_FOUND)                    \
  X(ERROR_BUSY)                             \
  X(ERROR_ALREADY_EXISTS)                   \
  X(ERROR_FILENAME_EXCED_RANGE)             \
  X(ERROR_DIRECTORY)                        \
  X(ERROR_MR_MID_NOT_FOUND)                 \
  X(ERROR_OLD_WIN_VERSION)                  \
  X(ERROR_NOT_FOUND)                        \
  X(ERROR_CANCELLED)                        \
  X(ERROR_WMI_INSTANCE_NOT_FOUND)           \
  X(ERROR_CTX_CLOSE_PENDING)                \
  X(PROCESS_TERMINATE)                      \
  X(PROCESS_VM_READ)                        \
  X(PROCESS_QUERY_INFORMATION)              \
  X(PROCESS_QUERY_LIMITED_INFORMATION)      \
  X(FORMAT_MESSAGE_ALLOCATE_BUFFER)         \
  X(FORMAT_MESSAGE_IGNORE_INSERTS)          \
  X(FORMAT_MESSAGE_FROM_HMODULE)            \
  X(FORMAT_MESSAGE_FROM_SYSTEM)             \
  X(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)       \
  X(MAX_PATH)                               \
  X(ProcessBasicInformation)                \
  /* file_types.h */                        \
  X(FindExInfoStandard)                     \
  X(FindExInfoBasic)                        \
  X(FindExSearchNameMatch)                  \
  X(FindExSearchLimitToDirectories)         \
  X(FILE_ATTRIBUTE_DIRECTORY)               \
  X(FILE_ATTRIBUTE_NORMAL)                  \
  X(FILE_ATTRIBUTE_REPARSE_POINT)           \
  X(IO_REPARSE_TAG_MOUNT_POINT)             \
  X(IO_REPARSE_TAG_SYMLINK)                 \
  X(ERROR_INVALID_NAME)                     \
  X(ERROR_CANT_RESOLVE_FILENAME)            \
  /* sysinfo.h */                           \
  X(RelationProcessorCore)                  \
  X(RelationNumaNode)                       \
  X(RelationCache)                          \
  X(RelationProcessorPackage)               \
  X(RelationGroup)                          \
  X(CacheUnified)                           \
  X(CacheInstruction)                       \
  X(CacheData)                              \
  X(CacheTrace)                             \
  X(LTP_PC_SMT)                             \
  /* volume_types.h */                      \
  X(DRIVE_UNKNOWN)                          \
  X(DRIVE_NO_ROOT_DIR)                      \
  X(DRIVE_REMOVABLE)                        \
  X(DRIVE_FIXED)                            \
  X(DRIVE_REMOTE)                           \
  X(DRIVE_CDROM)                            \
  X(DRIVE_RAMDISK)                          \
  X(ERROR_NOT_READY)                        \
  X(ERROR_DIR_NOT_ROOT)                     \
  X(FILE_CASE_SENSITIVE_SEARCH)             \
  X(FILE_CASE_PRESERVED_NAMES)              \
  X(FILE_READ_ONLY_VOLUME)                  \
  /* iphlpapi_types.h */                    \
  X(NO_ERROR)                               \
  X(TCP_TABLE_BASIC_LISTENER)               \
  X(TCP_TABLE_BASIC_CONNECTIONS)            \
  X(TCP_TABLE_BASIC_ALL)                    \
  X(TCP_TABLE_OWNER_PID_LISTENER)           \
  X(TCP_TABLE_OWNER_PID_CONNECTIONS)        \
  X(TCP_TABLE_OWNER_PID_ALL)                \
  X(TCP_TABLE_OWNER_MODULE_LISTENER)        \
  X(TCP_TABLE_OWNER_MODULE_CONNECTIONS)     \
  X(TCP_TABLE_OWNER_MODULE_ALL)             \
  X(UDP_TABLE_BASIC)                        \
  X(UDP_TABLE_OWNER_PID)                    \
  X(UDP_TABLE_OWNER_MODULE)                 \
  X(MIB_TCP_STATE_CLOSED)                   \
  X(MIB_TCP_STATE_LISTEN)                   \
  X(MIB_TCP_STATE_SYN_SENT)                 \
  X(MIB_TCP_STATE_SYN_RCVD)                 \
  X(MIB_TCP_STATE_ESTAB)                    \
  X(MIB_TCP_STATE_FIN_WAIT1)                \
  X(MIB_TCP_STATE_FIN_WAIT2)                \
  X(MIB_TCP_STATE_CLOSE_WAIT)               \
  X(MIB_TCP_STATE_CLOSING)                  \
  X(MIB_TCP_STATE_LAST_ACK)                 \
  X(MIB_TCP_STATE_TIME_WAIT)                \
  X(MIB_TCP_STATE_DELETE_TCB)               \
  /* estats_types.h */                      \
  X(TcpConnectionEstatsSendBuff)            \
  X(TcpConnectionEstatsRec)                 \
  /* pdh_types.h */                         \
  X(PDH_CSTATUS_VALID_DATA)                 \
  X(PDH_CSTATUS_NEW_DATA)                   \
  X(PDH_CSTATUS_NO_INSTANCE)                \
  X(PDH_MORE_DATA)                          \
  X(PDH_NO_DATA)                            \
  X(PDH_CSTATUS_NO_OBJECT)                  \
  X(PDH_CSTATUS_NO_COUNTER)                 \
  X(PDH_CSTATUS_INVALID_DATA)               \
  X(PDH_INVALID_HANDLE)                     \
  X(PDH_INVALID_ARGUMENT)                   \
  X(PDH_CSTATUS_BAD_COUNTERNAME)            \
  X(PDH_FMT_LONG)                           \
  X(PDH_FMT_DOUBLE)                         \
  X(PDH_FMT_LARGE)                          \
  /* etw_types.h */                         \
  X(WNODE_FLAG_TRACED_GUID)                 \
  X(EVENT_TRACE_REAL_TIME_MODE)             \
  X(EVENT_TRACE_SYSTEM_LOGGER_MODE)         \
  X(EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING) \
  X(EVENT_TRACE_FLAG_NETWORK_TCPIP)         \
  X(EVENT_TRACE_CONTROL_QUERY)              \
  X(EVENT_TRACE_CONTROL_STOP)               \
  X(PROCESS_TRACE_MODE_REAL_TIME)           \
  X(PROCESS_TRACE_MODE_EVENT_RECORD)        \
  X(EVENT_HEADER_FLAG_32_BIT_HEADER)        \
  X(EVENT_HEADER_FLAG_64_BIT_HEADER)        \
  X(EVENT_HEADER_FLAG_CLASSIC_HEADER)       \
  X(PropertyStruct)                         \
  X(PropertyParamLength)                    \
  X(PropertyParamCount)                     \
  X(PropertyParamFixedLength)               \
  X(DecodingSourceWbem)                     \
  X(VER_MINORVERSION)                       \
  X(VER_MAJORVERSION)                       \
  X(VER_BUILDNUMBER)                        \
  X(VER_PLATFORMID)                         \
  X(VER_SERVICEPACKMINOR)                   \
  X(VER_SERVICEPACKMAJOR)                   \
  X(VER_EQUAL)                              \
  X(VER_GREATER)                            \
  X(VER_GREATER_EQUAL)                      \
  X(VER_LESS)                               \
  X(VER_LESS_EQUAL)                         \
  X(S_OK)

// Constants that we name apart from the SDK's macros: (ours, the SDK's).
#define HOSTLENS_RENAMED_CONSTANTS(X) \
  X(kAfInet, AF_INET)                 \
  X(kAfInet6, AF_INET6)

// The scalar types, spelled alike on both sides.
#define HOSTLENS_SCALARS(X) \
  X(BOOL)                   \
  X(BYTE)                   \
  X(WORD)                   \
  X(DWORD)                  \
  X(UINT)                   \
  X(ULONG)                  \
  X(LONG)                   \
  X(NTSTATUS)               \
  X(HRESULT)                \
  X(SIZE_T)                 \
  X(ULONG_PTR)              \
  X(ULONGLONG)              \
  X(UCHAR)                  \
  X(BOOLEAN)                \
  X(USHORT)                 \
  X(LONGLONG)               \
  X(ULONG64)                \
  X(DWORDLONG)              \
  X(CHAR)                   \
  X(TRACEHANDLE)            \
  X(PDH_STATUS)             \
  X(DWORD_PTR)              \
  X(WCHAR)                  \
  X(HANDLE)                 \
  X(HMODULE)                \
  X(HLOCAL)                 \
  X(PDH_HQUERY)             \
  X(PDH_HCOUNTER)

namespace hostlens::layout_check {

namespace ours {
#define HOSTLENS_CAPTURE(name) constexpr auto name##_ = ::hostlens::win::name;
#define HOSTLENS_CAPTURE_RENAMED(our_name, sdk_name) HOSTLENS_CAPTURE(our_name)
HOSTLENS_CONSTANTS(HOSTLENS_CAPTURE)
HOSTLENS_RENAMED_CONSTANTS(HOSTLENS_CAPTURE_RENAMED)
constexpr auto REPARSE_TAG_NAME_SURROGATE_BIT_ = ::hostlens::win::REPARSE_TAG_NAME_SURROGATE_BIT;
constexpr auto KERNEL_LOGGER_NAMEW_ = ::hostlens::win::KERNEL_LOGGER_NAMEW;
constexpr auto kTableRowsOffset_ = ::hostlens::win::kTableRowsOffset;
#undef HOSTLENS_CAPTURE_RENAMED
#undef HOSTLENS_CAPTURE
}  // namespace ours

template <class T>
constexpr auto integer_value(T value) {
  if constexpr (std::is_enum_v<T>) {
    return static_cast<std::underlying_type_t<T>>(value);
  } else {
    return value;
  }
}

// Whether the SDK's value is ours: it fits in our type's width, as a signed
// or an unsigned number (the SDK spells some 32-bit status codes unsigned
// where we keep them signed), and has our value's bits there.
template <class Ours, class Sdk>
constexpr bool same_value(Ours ours, Sdk sdk) {
  const auto our_value = integer_value(ours);
  const auto sdk_value = integer_value(sdk);
  using Our = std::remove_cv_t<decltype(our_value)>;
  const bool fits = std::in_range<std::make_signed_t<Our>>(sdk_value) ||
                    std::in_range<std::make_unsigned_t<Our>>(sdk_value);
  return fits && static_cast<Our>(sdk_value) == our_value;
}

template <class Ours, class Sdk>
constexpr bool same_scalar() {
  if constexpr (std::is_integral_v<Ours> || std::is_integral_v<Sdk>) {
    return sizeof(Ours) == sizeof(Sdk) && std::is_signed_v<Ours> == std::is_signed_v<Sdk>;
  } else {
    return sizeof(Ours) == sizeof(Sdk) && std::is_pointer_v<Ours> == std::is_pointer_v<Sdk>;
  }
}

constexpr bool same_text(const char16_t* ours, const wchar_t* sdk) {
  for (; *ours != u'\0' || *sdk != L'\0'; ++ours, ++sdk) {
    if (static_cast<char32_t>(*ours) != static_cast<char32_t>(*sdk)) return false;
  }
  return true;
}

// Whether two member offsets and sizes match.
constexpr bool same_place(std::size_t our_offset, std::size_t our_size, std::size_t sdk_offset,
                          std::size_t sdk_size) {
  return our_offset == sdk_offset && our_size == sdk_size;
}

}  // namespace hostlens::layout_check

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::layout_check {

#define HOSTLENS_COMPARE(name) static_assert(same_value(ours::name##_, name), #name);
#define HOSTLENS_COMPARE_RENAMED(our_name, sdk_name) \
  static_assert(same_value(ours::our_name##_, sdk_name), #our_name " is " #sdk_name);
HOSTLENS_CONSTANTS(HOSTLENS_COMPARE)
HOSTLENS_RENAMED_CONSTANTS(HOSTLENS_COMPARE_RENAMED)
#undef HOSTLENS_COMPARE_RENAMED
#undef HOSTLENS_COMPARE

// The SDK has no constant for the name-surrogate bit, only the macro that
// tests for it.
static_assert(IsReparseTagNameSurrogate(ours::REPARSE_TAG_NAME_SURROGATE_BIT_) ==
                  ours::REPARSE_TAG_NAME_SURROGATE_BIT_ &&
              !IsReparseTagNameSurrogate(~ours::REPARSE_TAG_NAME_SURROGATE_BIT_));
static_assert(same_text(ours::KERNEL_LOGGER_NAMEW_, KERNEL_LOGGER_NAMEW));
static_assert(ours::kTableRowsOffset_ == offsetof(::MIB_TCPTABLE_OWNER_PID, table));

#define HOSTLENS_COMPARE_SCALAR(name) static_assert(same_scalar<win::name, ::name>(), #name);
HOSTLENS_SCALARS(HOSTLENS_COMPARE_SCALAR)
#undef HOSTLENS_COMPARE_SCALAR

// A record: the same size and alignment, under the same name.
#define HOSTLENS_RECORD(record)                                                             \
  static_assert(                                                                            \
      sizeof(win::record) == sizeof(::record) && alignof(win::record) == alignof(::record), \
      #record);
// A field of a record, by our name and the SDK's (which may reach into the
// SDK's nested structures and unions).
#define HOSTLENS_FIELD(record, our_field, sdk_field)                                               \
  static_assert(                                                                                   \
      same_place(offsetof(win::record, our_field), sizeof(std::declval<win::record&>().our_field), \
                 offsetof(::record, sdk_field), sizeof(std::declval<::record&>().sdk_field)),      \
      #record "." #our_field);
#define HOSTLENS_SAME_FIELD(record, field) HOSTLENS_FIELD(record, field, field)

// types.h
HOSTLENS_RECORD(PROCESS_BASIC_INFORMATION)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, ExitStatus)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, PebBaseAddress)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, AffinityMask)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, BasePriority)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, UniqueProcessId)
HOSTLENS_SAME_FIELD(PROCESS_BASIC_INFORMATION, InheritedFromUniqueProcessId)
HOSTLENS_RECORD(PROCESS_MEMORY_COUNTERS)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, cb)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, PageFaultCount)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, PeakWorkingSetSize)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, WorkingSetSize)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, QuotaPeakPagedPoolUsage)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, QuotaPagedPoolUsage)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, QuotaPeakNonPagedPoolUsage)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, QuotaNonPagedPoolUsage)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, PagefileUsage)
HOSTLENS_SAME_FIELD(PROCESS_MEMORY_COUNTERS, PeakPagefileUsage)

// file_types.h
HOSTLENS_RECORD(FILETIME)
HOSTLENS_SAME_FIELD(FILETIME, dwLowDateTime)
HOSTLENS_SAME_FIELD(FILETIME, dwHighDateTime)
HOSTLENS_RECORD(IO_COUNTERS)
HOSTLENS_SAME_FIELD(IO_COUNTERS, ReadOperationCount)
HOSTLENS_SAME_FIELD(IO_COUNTERS, WriteOperationCount)
HOSTLENS_SAME_FIELD(IO_COUNTERS, OtherOperationCount)
HOSTLENS_SAME_FIELD(IO_COUNTERS, ReadTransferCount)
HOSTLENS_SAME_FIELD(IO_COUNTERS, WriteTransferCount)
HOSTLENS_SAME_FIELD(IO_COUNTERS, OtherTransferCount)
HOSTLENS_RECORD(WIN32_FIND_DATAW)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, dwFileAttributes)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, ftCreationTime)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, ftLastAccessTime)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, ftLastWriteTime)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, nFileSizeHigh)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, nFileSizeLow)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, dwReserved0)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, dwReserved1)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, cFileName)
HOSTLENS_SAME_FIELD(WIN32_FIND_DATAW, cAlternateFileName)

// sysinfo.h
HOSTLENS_RECORD(CACHE_DESCRIPTOR)
HOSTLENS_SAME_FIELD(CACHE_DESCRIPTOR, Level)
HOSTLENS_SAME_FIELD(CACHE_DESCRIPTOR, Associativity)
HOSTLENS_SAME_FIELD(CACHE_DESCRIPTOR, LineSize)
HOSTLENS_SAME_FIELD(CACHE_DESCRIPTOR, Size)
HOSTLENS_SAME_FIELD(CACHE_DESCRIPTOR, Type)
HOSTLENS_RECORD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, ProcessorMask)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Relationship)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, ProcessorCore.Flags)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, NumaNode.NodeNumber)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Cache)
HOSTLENS_SAME_FIELD(SYSTEM_LOGICAL_PROCESSOR_INFORMATION, Reserved)
HOSTLENS_RECORD(MEMORYSTATUSEX)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, dwLength)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, dwMemoryLoad)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullTotalPhys)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullAvailPhys)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullTotalPageFile)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullAvailPageFile)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullTotalVirtual)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullAvailVirtual)
HOSTLENS_SAME_FIELD(MEMORYSTATUSEX, ullAvailExtendedVirtual)

// volume_types.h
HOSTLENS_RECORD(ULARGE_INTEGER)
HOSTLENS_SAME_FIELD(ULARGE_INTEGER, QuadPart)

// iphlpapi_types.h
HOSTLENS_RECORD(MIB_TCPROW_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwState)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwLocalAddr)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwRemoteAddr)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwRemotePort)
HOSTLENS_SAME_FIELD(MIB_TCPROW_OWNER_PID, dwOwningPid)
HOSTLENS_RECORD(MIB_TCP6ROW_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, ucLocalAddr)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwLocalScopeId)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, ucRemoteAddr)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwRemoteScopeId)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwRemotePort)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwState)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW_OWNER_PID, dwOwningPid)
HOSTLENS_RECORD(MIB_UDPROW_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_UDPROW_OWNER_PID, dwLocalAddr)
HOSTLENS_SAME_FIELD(MIB_UDPROW_OWNER_PID, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_UDPROW_OWNER_PID, dwOwningPid)
HOSTLENS_RECORD(MIB_UDP6ROW_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW_OWNER_PID, ucLocalAddr)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW_OWNER_PID, dwLocalScopeId)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW_OWNER_PID, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW_OWNER_PID, dwOwningPid)
HOSTLENS_RECORD(MIB_TCPTABLE_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_TCPTABLE_OWNER_PID, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_TCPTABLE_OWNER_PID, table)
HOSTLENS_RECORD(MIB_TCP6TABLE_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_TCP6TABLE_OWNER_PID, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_TCP6TABLE_OWNER_PID, table)
HOSTLENS_RECORD(MIB_UDPTABLE_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_UDPTABLE_OWNER_PID, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_UDPTABLE_OWNER_PID, table)
HOSTLENS_RECORD(MIB_UDP6TABLE_OWNER_PID)
HOSTLENS_SAME_FIELD(MIB_UDP6TABLE_OWNER_PID, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_UDP6TABLE_OWNER_PID, table)
HOSTLENS_RECORD(MIB_TCP6ROW)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, State)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, LocalAddr)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, dwLocalScopeId)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, RemoteAddr)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, dwRemoteScopeId)
HOSTLENS_SAME_FIELD(MIB_TCP6ROW, dwRemotePort)
HOSTLENS_RECORD(MIB_UDPROW)
HOSTLENS_SAME_FIELD(MIB_UDPROW, dwLocalAddr)
HOSTLENS_SAME_FIELD(MIB_UDPROW, dwLocalPort)
HOSTLENS_RECORD(MIB_UDP6ROW)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW, dwLocalAddr)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW, dwLocalScopeId)
HOSTLENS_SAME_FIELD(MIB_UDP6ROW, dwLocalPort)
HOSTLENS_RECORD(MIB_TCPTABLE)
HOSTLENS_SAME_FIELD(MIB_TCPTABLE, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_TCPTABLE, table)
HOSTLENS_RECORD(MIB_TCP6TABLE)
HOSTLENS_SAME_FIELD(MIB_TCP6TABLE, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_TCP6TABLE, table)
HOSTLENS_RECORD(MIB_UDPTABLE)
HOSTLENS_SAME_FIELD(MIB_UDPTABLE, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_UDPTABLE, table)
HOSTLENS_RECORD(MIB_UDP6TABLE)
HOSTLENS_SAME_FIELD(MIB_UDP6TABLE, dwNumEntries)
HOSTLENS_SAME_FIELD(MIB_UDP6TABLE, table)

// estats_types.h
HOSTLENS_RECORD(MIB_TCPROW)
HOSTLENS_SAME_FIELD(MIB_TCPROW, dwState)
HOSTLENS_SAME_FIELD(MIB_TCPROW, dwLocalAddr)
HOSTLENS_SAME_FIELD(MIB_TCPROW, dwLocalPort)
HOSTLENS_SAME_FIELD(MIB_TCPROW, dwRemoteAddr)
HOSTLENS_SAME_FIELD(MIB_TCPROW, dwRemotePort)
HOSTLENS_RECORD(TCP_ESTATS_SEND_BUFF_RW_v0)
HOSTLENS_SAME_FIELD(TCP_ESTATS_SEND_BUFF_RW_v0, EnableCollection)
HOSTLENS_RECORD(TCP_ESTATS_REC_RW_v0)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_RW_v0, EnableCollection)
HOSTLENS_RECORD(TCP_ESTATS_SEND_BUFF_ROD_v0)
HOSTLENS_SAME_FIELD(TCP_ESTATS_SEND_BUFF_ROD_v0, CurRetxQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_SEND_BUFF_ROD_v0, MaxRetxQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_SEND_BUFF_ROD_v0, CurAppWQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_SEND_BUFF_ROD_v0, MaxAppWQueue)
HOSTLENS_RECORD(TCP_ESTATS_REC_ROD_v0)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, CurRwinSent)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, MaxRwinSent)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, MinRwinSent)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, LimRwin)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, DupAckEpisodes)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, DupAcksOut)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, CeRcvd)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, EcnSent)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, EcnNoncesRcvd)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, CurReasmQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, MaxReasmQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, CurAppRQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, MaxAppRQueue)
HOSTLENS_SAME_FIELD(TCP_ESTATS_REC_ROD_v0, WinScaleSent)

// pdh_types.h
HOSTLENS_RECORD(PDH_FMT_COUNTERVALUE)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, CStatus)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, longValue)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, doubleValue)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, largeValue)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, AnsiStringValue)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE, WideStringValue)
HOSTLENS_RECORD(PDH_FMT_COUNTERVALUE_ITEM_W)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE_ITEM_W, szName)
HOSTLENS_SAME_FIELD(PDH_FMT_COUNTERVALUE_ITEM_W, FmtValue)
HOSTLENS_RECORD(PDH_RAW_COUNTER)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER, CStatus)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER, TimeStamp)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER, FirstValue)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER, SecondValue)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER, MultiCount)
HOSTLENS_RECORD(PDH_RAW_COUNTER_ITEM_W)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER_ITEM_W, szName)
HOSTLENS_SAME_FIELD(PDH_RAW_COUNTER_ITEM_W, RawValue)

// etw_types.h
HOSTLENS_RECORD(GUID)
HOSTLENS_SAME_FIELD(GUID, Data1)
HOSTLENS_SAME_FIELD(GUID, Data2)
HOSTLENS_SAME_FIELD(GUID, Data3)
HOSTLENS_SAME_FIELD(GUID, Data4)
HOSTLENS_RECORD(WNODE_HEADER)
HOSTLENS_SAME_FIELD(WNODE_HEADER, BufferSize)
HOSTLENS_SAME_FIELD(WNODE_HEADER, ProviderId)
HOSTLENS_SAME_FIELD(WNODE_HEADER, HistoricalContext)
HOSTLENS_SAME_FIELD(WNODE_HEADER, TimeStamp)
HOSTLENS_SAME_FIELD(WNODE_HEADER, Guid)
HOSTLENS_SAME_FIELD(WNODE_HEADER, ClientContext)
HOSTLENS_SAME_FIELD(WNODE_HEADER, Flags)
HOSTLENS_RECORD(EVENT_TRACE_PROPERTIES)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, Wnode)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, BufferSize)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, MinimumBuffers)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, MaximumBuffers)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, MaximumFileSize)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, LogFileMode)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, FlushTimer)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, EnableFlags)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, AgeLimit)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, NumberOfBuffers)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, FreeBuffers)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, EventsLost)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, BuffersWritten)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, LogBuffersLost)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, RealTimeBuffersLost)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, LoggerThreadId)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, LogFileNameOffset)
HOSTLENS_SAME_FIELD(EVENT_TRACE_PROPERTIES, LoggerNameOffset)
HOSTLENS_RECORD(EVENT_DESCRIPTOR)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Id)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Version)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Channel)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Level)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Opcode)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Task)
HOSTLENS_SAME_FIELD(EVENT_DESCRIPTOR, Keyword)
HOSTLENS_RECORD(EVENT_HEADER)
HOSTLENS_SAME_FIELD(EVENT_HEADER, Size)
HOSTLENS_SAME_FIELD(EVENT_HEADER, HeaderType)
HOSTLENS_SAME_FIELD(EVENT_HEADER, Flags)
HOSTLENS_SAME_FIELD(EVENT_HEADER, EventProperty)
HOSTLENS_SAME_FIELD(EVENT_HEADER, ThreadId)
HOSTLENS_SAME_FIELD(EVENT_HEADER, ProcessId)
HOSTLENS_SAME_FIELD(EVENT_HEADER, TimeStamp)
HOSTLENS_SAME_FIELD(EVENT_HEADER, ProviderId)
HOSTLENS_SAME_FIELD(EVENT_HEADER, EventDescriptor)
HOSTLENS_SAME_FIELD(EVENT_HEADER, ProcessorTime)
HOSTLENS_SAME_FIELD(EVENT_HEADER, ActivityId)
HOSTLENS_RECORD(ETW_BUFFER_CONTEXT)
HOSTLENS_SAME_FIELD(ETW_BUFFER_CONTEXT, ProcessorIndex)
HOSTLENS_SAME_FIELD(ETW_BUFFER_CONTEXT, LoggerId)
HOSTLENS_RECORD(EVENT_RECORD)
HOSTLENS_SAME_FIELD(EVENT_RECORD, EventHeader)
HOSTLENS_SAME_FIELD(EVENT_RECORD, BufferContext)
HOSTLENS_SAME_FIELD(EVENT_RECORD, ExtendedDataCount)
HOSTLENS_SAME_FIELD(EVENT_RECORD, UserDataLength)
HOSTLENS_SAME_FIELD(EVENT_RECORD, ExtendedData)
HOSTLENS_SAME_FIELD(EVENT_RECORD, UserData)
HOSTLENS_SAME_FIELD(EVENT_RECORD, UserContext)
HOSTLENS_RECORD(EVENT_TRACE_LOGFILEW)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, LogFileName)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, LoggerName)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, CurrentTime)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, BuffersRead)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, ProcessTraceMode)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, CurrentEvent)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, LogfileHeader)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, BufferCallback)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, BufferSize)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, Filled)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, EventsLost)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, EventRecordCallback)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, IsKernelTrace)
HOSTLENS_SAME_FIELD(EVENT_TRACE_LOGFILEW, Context)
HOSTLENS_RECORD(EVENT_PROPERTY_INFO)
HOSTLENS_SAME_FIELD(EVENT_PROPERTY_INFO, Flags)
HOSTLENS_SAME_FIELD(EVENT_PROPERTY_INFO, NameOffset)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, InType, nonStructType.InType)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, OutType, nonStructType.OutType)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, InType, structType.StructStartIndex)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, OutType, structType.NumOfStructMembers)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, MapNameOffset, nonStructType.MapNameOffset)
HOSTLENS_SAME_FIELD(EVENT_PROPERTY_INFO, count)
HOSTLENS_SAME_FIELD(EVENT_PROPERTY_INFO, length)
HOSTLENS_FIELD(EVENT_PROPERTY_INFO, Tags, Reserved)
HOSTLENS_RECORD(TRACE_EVENT_INFO)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, ProviderGuid)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, EventGuid)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, EventDescriptor)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, DecodingSource)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, ProviderNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, LevelNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, ChannelNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, KeywordsNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, TaskNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, OpcodeNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, EventMessageOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, ProviderMessageOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, BinaryXMLOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, BinaryXMLSize)
// Called ActivityIDNameOffset and RelatedActivityIDNameOffset by this SDK.
HOSTLENS_FIELD(TRACE_EVENT_INFO, EventNameOffset, ActivityIDNameOffset)
HOSTLENS_FIELD(TRACE_EVENT_INFO, EventAttributesOffset, RelatedActivityIDNameOffset)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, PropertyCount)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, TopLevelPropertyCount)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, Flags)
HOSTLENS_SAME_FIELD(TRACE_EVENT_INFO, EventPropertyInfoArray)
HOSTLENS_RECORD(TDH_CONTEXT)
HOSTLENS_SAME_FIELD(TDH_CONTEXT, ParameterValue)
HOSTLENS_SAME_FIELD(TDH_CONTEXT, ParameterType)
HOSTLENS_SAME_FIELD(TDH_CONTEXT, ParameterSize)
HOSTLENS_RECORD(PROPERTY_DATA_DESCRIPTOR)
HOSTLENS_SAME_FIELD(PROPERTY_DATA_DESCRIPTOR, PropertyName)
HOSTLENS_SAME_FIELD(PROPERTY_DATA_DESCRIPTOR, ArrayIndex)
HOSTLENS_SAME_FIELD(PROPERTY_DATA_DESCRIPTOR, Reserved)
HOSTLENS_RECORD(OSVERSIONINFOEXA)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, dwOSVersionInfoSize)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, dwMajorVersion)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, dwMinorVersion)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, dwBuildNumber)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, dwPlatformId)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, szCSDVersion)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, wServicePackMajor)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, wServicePackMinor)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, wSuiteMask)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, wProductType)
HOSTLENS_SAME_FIELD(OSVERSIONINFOEXA, wReserved)

}  // namespace hostlens::layout_check
