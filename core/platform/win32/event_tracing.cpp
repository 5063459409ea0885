#include "platform/host/event_tracing.h"

#include "platform/win32/sdk_cast.h"

// Last: the SDK's macros hide our own Win32 names.
#include "platform/win32/windows_sdk.h"

namespace hostlens::platform {

// The system keeps the sessions.
struct HostEventTracing::Sessions {};

HostEventTracing::HostEventTracing() = default;
HostEventTracing::~HostEventTracing() = default;

win::ULONG HostEventTracing::StartTraceW(win::TRACEHANDLE* session, const win::WCHAR* session_name,
                                         win::EVENT_TRACE_PROPERTIES* properties) {
  return ::StartTraceW(session, as_sdk<WCHAR>(session_name),
                       as_sdk<EVENT_TRACE_PROPERTIES>(properties));
}

win::TRACEHANDLE HostEventTracing::OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) {
  return ::OpenTraceW(as_sdk<EVENT_TRACE_LOGFILEW>(logfile));
}

win::ULONG HostEventTracing::ProcessTrace(win::TRACEHANDLE* handles, win::ULONG handle_count,
                                          win::FILETIME* start_time, win::FILETIME* end_time) {
  return ::ProcessTrace(handles, handle_count, as_sdk<FILETIME>(start_time),
                        as_sdk<FILETIME>(end_time));
}

win::ULONG HostEventTracing::CloseTrace(win::TRACEHANDLE trace) {
  return ::CloseTrace(trace);
}

win::ULONG HostEventTracing::ControlTraceW(win::TRACEHANDLE session, const win::WCHAR* session_name,
                                           win::EVENT_TRACE_PROPERTIES* properties,
                                           win::ULONG control_code) {
  return ::ControlTraceW(session, as_sdk<WCHAR>(session_name),
                         as_sdk<EVENT_TRACE_PROPERTIES>(properties), control_code);
}

win::ULONG HostEventTracing::TdhGetEventInformation(win::EVENT_RECORD* event,
                                                    win::ULONG context_count,
                                                    win::TDH_CONTEXT* context,
                                                    win::TRACE_EVENT_INFO* buffer,
                                                    win::ULONG* buffer_size) {
  return ::TdhGetEventInformation(as_sdk<EVENT_RECORD>(event), context_count,
                                  as_sdk<TDH_CONTEXT>(context), as_sdk<TRACE_EVENT_INFO>(buffer),
                                  as_sdk<ULONG>(buffer_size));
}

win::ULONG HostEventTracing::TdhGetPropertySize(win::EVENT_RECORD* event, win::ULONG context_count,
                                                win::TDH_CONTEXT* context,
                                                win::ULONG descriptor_count,
                                                win::PROPERTY_DATA_DESCRIPTOR* descriptors,
                                                win::ULONG* property_size) {
  return ::TdhGetPropertySize(
      as_sdk<EVENT_RECORD>(event), context_count, as_sdk<TDH_CONTEXT>(context), descriptor_count,
      as_sdk<PROPERTY_DATA_DESCRIPTOR>(descriptors), as_sdk<ULONG>(property_size));
}

win::HRESULT HostEventTracing::CoCreateGuid(win::GUID* guid) {
  return ::CoCreateGuid(as_sdk<GUID>(guid));
}

win::ULONGLONG HostEventTracing::VerSetConditionMask(win::ULONGLONG condition_mask,
                                                     win::DWORD type_mask, win::BYTE condition) {
  return ::VerSetConditionMask(condition_mask, type_mask, condition);
}

win::BOOL HostEventTracing::VerifyVersionInfoA(win::OSVERSIONINFOEXA* version_info,
                                               win::DWORD type_mask,
                                               win::DWORDLONG condition_mask) {
  return ::VerifyVersionInfoA(as_sdk<OSVERSIONINFOEXA>(version_info), type_mask, condition_mask);
}

}  // namespace hostlens::platform
