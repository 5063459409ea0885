// The stand-in for the event-tracing operations. A trace session is the
// eBPF program of kernel_net_trace.h: starting a session loads and attaches
// it, and its one real-time consumer takes the program's counts on a
// period. The bytes a process sent or received on TCP or UDP sockets of one
// family since the last take become an event of the TCP/IP or UDP/IP kernel
// provider with the properties "PID" and "size". Querying a session reports
// the sends and receives the program could not count as its lost events.
// Sessions belong to this process.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "platform/event_tracing.h"

namespace hostlens::platform::linux_host {

class LinuxEventTracing final : public EventTracing {
 public:
  LinuxEventTracing();
  LinuxEventTracing(const LinuxEventTracing&) = delete;
  LinuxEventTracing& operator=(const LinuxEventTracing&) = delete;
  ~LinuxEventTracing() override;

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
  struct Session;
  struct Consumer;

  std::shared_ptr<Session> find_session(win::TRACEHANDLE handle, const win::WCHAR* name);

  std::mutex mutex_;
  // Running sessions by control handle, and open consumers by processing
  // handle. Both kinds of handle come from one counter.
  std::map<win::TRACEHANDLE, std::shared_ptr<Session>> sessions_;
  std::map<win::TRACEHANDLE, std::shared_ptr<Consumer>> consumers_;
  win::TRACEHANDLE next_handle_ = 1;
};

}  // namespace hostlens::platform::linux_host
