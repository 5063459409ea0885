#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/host/event_tracing.h"
#include "platform/linux/last_error.h"
#include "platform/linux/net_trace_events.h"
#include "platform/linux/readers/kernel_net_trace.h"

namespace hostlens::platform::linux_host {
namespace {

// How long a consumer waits between two takes of the kernel's sums. A
// stop or a close wakes it at once.
constexpr std::chrono::milliseconds kTakeInterval{100};
constexpr std::size_t kLongestSessionName = 1024;

constexpr win::ULONG kRealTimeEventRecords =
    win::PROCESS_TRACE_MODE_REAL_TIME | win::PROCESS_TRACE_MODE_EVENT_RECORD;

std::u16string_view bounded_name(const win::WCHAR* name) {
  if (name == nullptr) return {};
  std::size_t length = 0;
  while (length <= kLongestSessionName && name[length] != u'\0') ++length;
  return std::u16string_view(name, length);
}

// The code StartTraceW gives when the kernel program cannot be loaded: 5
// without the privilege to load it, 8 when memory runs out, 50 on a kernel
// without the support it needs (no BPF, BTF, helper or tracepoint).
// see: tracing programs need CAP_BPF and CAP_PERFMON (5.8+), or CAP_SYS_ADMIN
win::ULONG code_for_attach_failure(int error_number) {
  switch (error_number) {
    case EPERM:
    case EACCES: return win::ERROR_ACCESS_DENIED;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    default: return win::ERROR_NOT_SUPPORTED;
  }
}

struct Session {
  // Wakes the consumer waiting for its next take, after a flag it waits on
  // was set.
  void wake() {
    { const std::lock_guard lock(wait_mutex); }
    woken.notify_all();
  }

  std::u16string name;
  std::unique_ptr<KernelNetTrace> trace;
  std::atomic<bool> stopped{false};
  bool consumed = false;  // one consumer per session, ever
  std::mutex wait_mutex;
  std::condition_variable woken;
};

struct Consumer {
  // Passes one count to the consumer's callback as trace events: one, or
  // more when the bytes exceed what the event's 32-bit "size" holds.
  static void deliver(void* self, const NetTraceCount& count) {
    const auto* consumer = static_cast<const Consumer*>(self);
    for (std::uint64_t left = count.bytes; left > 0;) {
      const std::uint32_t size = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(left, std::numeric_limits<std::uint32_t>::max()));
      consumer->deliver_event(count.key, size);
      left -= size;
    }
  }

  void deliver_event(const net_trace_key& key, std::uint32_t size) const {
    TransferEventData data{key.pid, size};
    win::EVENT_RECORD event{};
    win::EVENT_HEADER& header = event.EventHeader;
    header.Size = sizeof(win::EVENT_HEADER);
    header.Flags = win::EVENT_HEADER_FLAG_CLASSIC_HEADER | win::EVENT_HEADER_FLAG_64_BIT_HEADER;
    header.ProcessId = key.pid;
    header.ProviderId = transfer_provider(key);
    header.EventDescriptor.Version = kTransferEventVersion;
    header.EventDescriptor.Opcode = transfer_opcode(key);
    event.UserDataLength = sizeof(data);
    event.UserData = &data;
    event.UserContext = context;
    // Nothing the callback throws may stop the take half way: the counts
    // taken are out of the kernel already.
    try {
      callback(&event);
    } catch (...) {
    }
  }

  // Waits for the next take; true once the session has been stopped.
  bool wait_for_take() const {
    std::unique_lock lock(session->wait_mutex);
    session->woken.wait_for(lock, kTakeInterval, [this] { return session->stopped || closed; });
    return session->stopped;
  }

  std::shared_ptr<Session> session;
  win::PEVENT_RECORD_CALLBACK callback = nullptr;
  void* context = nullptr;
  std::atomic<bool> processing{false};
  std::atomic<bool> closed{false};
};

}  // namespace
}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

struct HostEventTracing::Sessions {
  // The running session with the control handle, or with the name when the
  // handle is 0; null when there is none.
  std::shared_ptr<Session> find(win::TRACEHANDLE handle, const win::WCHAR* name) {
    if (handle != 0) {
      const auto entry = sessions.find(handle);
      return entry == sessions.end() ? nullptr : entry->second;
    }
    const std::u16string_view wanted = bounded_name(name);
    for (const auto& [id, session] : sessions) {
      if (session->name == wanted) return session;
    }
    return nullptr;
  }

  std::mutex mutex;
  // Running sessions by control handle, and open consumers by processing
  // handle. Both kinds of handle come from one counter.
  std::map<win::TRACEHANDLE, std::shared_ptr<Session>> sessions;
  std::map<win::TRACEHANDLE, std::shared_ptr<Consumer>> consumers;
  win::TRACEHANDLE next_handle = 1;
};

HostEventTracing::HostEventTracing() : sessions_(std::make_unique<Sessions>()) {}
HostEventTracing::~HostEventTracing() = default;

win::ULONG HostEventTracing::StartTraceW(win::TRACEHANDLE* session_handle,
                                         const win::WCHAR* session_name,
                                         win::EVENT_TRACE_PROPERTIES* properties) {
  const std::u16string_view name = bounded_name(session_name);
  if (session_handle == nullptr || properties == nullptr || name.empty() ||
      name.size() > kLongestSessionName ||
      properties->Wnode.BufferSize < sizeof(win::EVENT_TRACE_PROPERTIES)) {
    return win::ERROR_INVALID_PARAMETER;
  }
  // Real-time sessions of the TCP/IP kernel events are all there is.
  if ((properties->LogFileMode & win::EVENT_TRACE_REAL_TIME_MODE) == 0 ||
      properties->LogFileNameOffset != 0 ||
      properties->EnableFlags != win::EVENT_TRACE_FLAG_NETWORK_TCPIP) {
    return win::ERROR_NOT_SUPPORTED;
  }

  const std::lock_guard lock(sessions_->mutex);
  if (sessions_->find(0, session_name) != nullptr) return win::ERROR_ALREADY_EXISTS;
  auto attached = KernelNetTrace::attach();
  if (const auto* error = std::get_if<int>(&attached)) return code_for_attach_failure(*error);

  auto session = std::make_shared<Session>();
  session->name = std::u16string(name);
  session->trace = std::move(std::get<std::unique_ptr<KernelNetTrace>>(attached));
  const win::TRACEHANDLE handle = sessions_->next_handle++;
  sessions_->sessions.emplace(handle, std::move(session));
  *session_handle = handle;
  properties->Wnode.HistoricalContext = handle;
  return win::ERROR_SUCCESS;
}

win::TRACEHANDLE HostEventTracing::OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) {
  if (logfile == nullptr || logfile->LoggerName == nullptr || logfile->LogFileName != nullptr ||
      logfile->EventRecordCallback == nullptr) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_INVALID_PARAMETER);
  }
  if ((logfile->ProcessTraceMode & kRealTimeEventRecords) != kRealTimeEventRecords) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_NOT_SUPPORTED);
  }

  const std::lock_guard lock(sessions_->mutex);
  const std::shared_ptr<Session> session = sessions_->find(0, logfile->LoggerName);
  if (session == nullptr) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_WMI_INSTANCE_NOT_FOUND);
  }
  if (session->consumed) return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_BUSY);

  auto consumer = std::make_shared<Consumer>();
  consumer->session = session;
  consumer->callback = logfile->EventRecordCallback;
  consumer->context = logfile->Context;
  session->consumed = true;
  logfile->IsKernelTrace = 1;
  const win::TRACEHANDLE handle = sessions_->next_handle++;
  sessions_->consumers.emplace(handle, std::move(consumer));
  return handle;
}

win::ULONG HostEventTracing::ProcessTrace(win::TRACEHANDLE* handles, win::ULONG handle_count,
                                          win::FILETIME* /*start_time*/,
                                          win::FILETIME* /*end_time*/) {
  if (handles == nullptr || handle_count != 1) return win::ERROR_INVALID_PARAMETER;
  std::shared_ptr<Consumer> consumer;
  {
    const std::lock_guard lock(sessions_->mutex);
    const auto entry = sessions_->consumers.find(handles[0]);
    if (entry == sessions_->consumers.end()) return win::ERROR_INVALID_HANDLE;
    consumer = entry->second;
  }
  if (consumer->processing.exchange(true)) return win::ERROR_BUSY;

  for (;;) {
    // Once the session is stopped the program counts nothing more, so the
    // take that follows is the last one needed.
    const bool session_ended = consumer->wait_for_take();
    if (consumer->closed) return win::ERROR_CANCELLED;
    const int taken =
        consumer->session->trace->take_counts(&Consumer::deliver, consumer.get(), session_ended);
    if (taken < 0) {
      consumer->processing = false;
      return win32_code_from_errno(-taken);
    }
    if (session_ended) {
      consumer->processing = false;
      return win::ERROR_SUCCESS;
    }
  }
}

win::ULONG HostEventTracing::CloseTrace(win::TRACEHANDLE trace) {
  std::shared_ptr<Consumer> consumer;
  {
    const std::lock_guard lock(sessions_->mutex);
    const auto entry = sessions_->consumers.find(trace);
    if (entry == sessions_->consumers.end()) return win::ERROR_INVALID_HANDLE;
    consumer = std::move(entry->second);
    sessions_->consumers.erase(entry);
  }
  consumer->closed = true;
  consumer->session->wake();
  // A consumer that is still processing is freed when ProcessTrace returns.
  return consumer->processing ? win::ERROR_CTX_CLOSE_PENDING : win::ERROR_SUCCESS;
}

win::ULONG HostEventTracing::ControlTraceW(win::TRACEHANDLE session_handle,
                                           const win::WCHAR* session_name,
                                           win::EVENT_TRACE_PROPERTIES* properties,
                                           win::ULONG control_code) {
  if (properties == nullptr || (session_handle == 0 && session_name == nullptr)) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (control_code != win::EVENT_TRACE_CONTROL_STOP &&
      control_code != win::EVENT_TRACE_CONTROL_QUERY) {
    return win::ERROR_NOT_SUPPORTED;
  }
  if (properties->Wnode.BufferSize < sizeof(win::EVENT_TRACE_PROPERTIES)) {
    return win::ERROR_INVALID_PARAMETER;
  }

  const std::lock_guard lock(sessions_->mutex);
  const std::shared_ptr<Session> session = sessions_->find(session_handle, session_name);
  if (session == nullptr) return win::ERROR_WMI_INSTANCE_NOT_FOUND;
  if (control_code == win::EVENT_TRACE_CONTROL_STOP) {
    session->trace->detach();
    session->stopped = true;
    session->wake();
    std::erase_if(sessions_->sessions, [&](const auto& entry) { return entry.second == session; });
  }
  // The statistics: the sends and receives the program could not count are
  // the events the session lost.
  properties->EventsLost = static_cast<win::ULONG>(std::min<std::uint64_t>(
      session->trace->lost_updates(), std::numeric_limits<win::ULONG>::max()));
  return win::ERROR_SUCCESS;
}

}  // namespace hostlens::platform
