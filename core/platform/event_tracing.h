// The operations behind a real-time kernel event trace: trace sessions
// (advapi32), event decoding (tdh), GUID creation (ole32) and the version
// checks that choose the session's form (kernel32). Each member keeps the
// Windows contract: the same arguments, record layouts and return codes;
// OpenTraceW reports its failure through the thread's last error, read with
// Kernel32::GetLastError. The host implementation lives in linux/ or win32/;
// tests derive fakes from this interface.
#pragma once

#include "platform/win/etw_types.h"

namespace hostlens::platform {

class EventTracing {
 public:
  virtual ~EventTracing() = default;

  // Trace sessions and their consumers.
  virtual win::ULONG StartTraceW(win::TRACEHANDLE* session, const win::WCHAR* session_name,
                                 win::EVENT_TRACE_PROPERTIES* properties) = 0;
  virtual win::TRACEHANDLE OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) = 0;
  virtual win::ULONG ProcessTrace(win::TRACEHANDLE* handles, win::ULONG handle_count,
                                  win::FILETIME* start_time, win::FILETIME* end_time) = 0;
  virtual win::ULONG CloseTrace(win::TRACEHANDLE trace) = 0;
  virtual win::ULONG ControlTraceW(win::TRACEHANDLE session, const win::WCHAR* session_name,
                                   win::EVENT_TRACE_PROPERTIES* properties,
                                   win::ULONG control_code) = 0;

  // Event decoding.
  virtual win::ULONG TdhGetEventInformation(win::EVENT_RECORD* event, win::ULONG context_count,
                                            win::TDH_CONTEXT* context,
                                            win::TRACE_EVENT_INFO* buffer,
                                            win::ULONG* buffer_size) = 0;
  virtual win::ULONG TdhGetPropertySize(win::EVENT_RECORD* event, win::ULONG context_count,
                                        win::TDH_CONTEXT* context, win::ULONG descriptor_count,
                                        win::PROPERTY_DATA_DESCRIPTOR* descriptors,
                                        win::ULONG* property_size) = 0;

  virtual win::HRESULT CoCreateGuid(win::GUID* guid) = 0;

  virtual win::ULONGLONG VerSetConditionMask(win::ULONGLONG condition_mask, win::DWORD type_mask,
                                             win::BYTE condition) = 0;
  virtual win::BOOL VerifyVersionInfoA(win::OSVERSIONINFOEXA* version_info, win::DWORD type_mask,
                                       win::DWORDLONG condition_mask) = 0;
};

}  // namespace hostlens::platform
