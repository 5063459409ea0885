// The event-tracing operations of the seam, each one forwarded to the system
// function it stands for: trace sessions (advapi32), event decoding (tdh),
// GUID creation (ole32) and the version checks (kernel32).
#pragma once

#include "platform/event_tracing.h"

namespace hostlens::platform::win32_host {

class Win32EventTracing final : public EventTracing {
 public:
  win::ULONG StartTraceW(win::TRACEHANDLE* session, const win::WCHAR* session_name,
                         win::EVENT_TRACE_PROPERTIES* properties) override;
  win::TRACEHANDLE OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) override;
  win::ULONG ProcessTrace(win::TRACEHANDLE* handles, win::ULONG handle_count,
                          win::FILETIME* start_time, win::FILETIME* end_time) override;
  win::ULONG CloseTrace(win::TRACEHANDLE trace) override;
  win::ULONG ControlTraceW(win::TRACEHANDLE session, const win::WCHAR* session_name,
                           win::EVENT_TRACE_PROPERTIES* properties,
                           win::ULONG control_code) override;

  win::ULONG TdhGetEventInformation(win::EVENT_RECORD* event, win::ULONG context_count,
                                    win::TDH_CONTEXT* context, win::TRACE_EVENT_INFO* buffer,
                                    win::ULONG* buffer_size) override;
  win::ULONG TdhGetPropertySize(win::EVENT_RECORD* event, win::ULONG context_count,
                                win::TDH_CONTEXT* context, win::ULONG descriptor_count,
                                win::PROPERTY_DATA_DESCRIPTOR* descriptors,
                                win::ULONG* property_size) override;

  win::HRESULT CoCreateGuid(win::GUID* guid) override;
  win::ULONGLONG VerSetConditionMask(win::ULONGLONG condition_mask, win::DWORD type_mask,
                                     win::BYTE condition) override;
  win::BOOL VerifyVersionInfoA(win::OSVERSIONINFOEXA* version_info, win::DWORD type_mask,
                               win::DWORDLONG condition_mask) override;
};

}  // namespace hostlens::platform::win32_host
