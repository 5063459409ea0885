// The host's event-tracing operations, declared once for every host.
//
// win32/ forwards each one to the system function it stands for: trace
// sessions (advapi32), event decoding (tdh), GUID creation (ole32) and the
// version checks (kernel32).
//
// linux/ defines them as a stand-in: a trace session is the eBPF program of
// linux/readers/kernel_net_trace.h; starting a session loads and attaches
// it, and its one real-time consumer takes the program's counts on a
// period. The bytes a process sent or received on TCP or UDP sockets of one
// family since the last take become an event of the TCP/IP or UDP/IP kernel
// provider with the properties "PID" and "size". Querying a session reports
// the sends and receives the program could not count as its lost events.
// Sessions belong to this process.
#pragma once

#include <memory>

#include "platform/event_tracing.h"

namespace hostlens::platform {

class HostEventTracing final : public EventTracing {
 public:
  HostEventTracing();
  HostEventTracing(const HostEventTracing&) = delete;
  HostEventTracing& operator=(const HostEventTracing&) = delete;
  ~HostEventTracing() override;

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

 private:
  // What the host keeps of the sessions it runs: the Linux stand-in's
  // sessions and consumers; nothing on Windows, whose system keeps them.
  struct Sessions;
  std::unique_ptr<Sessions> sessions_;
};

}  // namespace hostlens::platform
