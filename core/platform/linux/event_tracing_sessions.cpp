#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/linux/event_tracing_linux.h"
#include "platform/linux/last_error.h"
#include "platform/linux/net_trace_events.h"
#include "platform/linux/readers/kernel_net_trace.h"

namespace hostlens::platform::linux_host {
namespace {

// How long a consumer waits between two drains of the ring buffer; it is
// also how soon it notices that its session was stopped.
constexpr int kDrainIntervalMs = 10;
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
win::ULONG code_for_attach_failure(int error_number) {
  switch (error_number) {
    case EPERM:
    case EACCES: return win::ERROR_ACCESS_DENIED;
    case ENOMEM: return win::ERROR_NOT_ENOUGH_MEMORY;
    default: return win::ERROR_NOT_SUPPORTED;
  }
}

}  // namespace

struct LinuxEventTracing::Session {
  std::u16string name;
  std::unique_ptr<KernelNetTrace> trace;
  std::atomic<bool> stopped{false};
  bool consumed = false;  // one consumer per session, ever
};

struct LinuxEventTracing::Consumer {
  // Passes one record to the consumer's callback as a trace event.
  static void deliver(void* self, const net_trace_record& record) {
    const auto* consumer = static_cast<const Consumer*>(self);
    TransferEventData data{record.pid, record.size};
    win::EVENT_RECORD event{};
    win::EVENT_HEADER& header = event.EventHeader;
    header.Size = sizeof(win::EVENT_HEADER);
    header.Flags = win::EVENT_HEADER_FLAG_CLASSIC_HEADER | win::EVENT_HEADER_FLAG_64_BIT_HEADER;
    header.ProcessId = record.pid;
    header.ProviderId = transfer_provider(record);
    header.EventDescriptor.Version = kTransferEventVersion;
    header.EventDescriptor.Opcode = transfer_opcode(record);
    event.UserDataLength = sizeof(data);
    event.UserData = &data;
    event.UserContext = consumer->context;
    // An exception cannot unwind through the ring buffer's C code.
    try {
      consumer->callback(&event);
    } catch (...) {
    }
  }

  // Declared first so that the reader is freed before the session whose
  // ring buffer it maps.
  std::shared_ptr<Session> session;
  std::unique_ptr<NetTraceReader> reader;
  win::PEVENT_RECORD_CALLBACK callback = nullptr;
  void* context = nullptr;
  std::atomic<bool> processing{false};
  std::atomic<bool> closed{false};
};

LinuxEventTracing::LinuxEventTracing() = default;
LinuxEventTracing::~LinuxEventTracing() = default;

std::shared_ptr<LinuxEventTracing::Session> LinuxEventTracing::find_session(
    win::TRACEHANDLE handle, const win::WCHAR* name) {
  if (handle != 0) {
    const auto entry = sessions_.find(handle);
    return entry == sessions_.end() ? nullptr : entry->second;
  }
  const std::u16string_view wanted = bounded_name(name);
  for (const auto& [id, session] : sessions_) {
    if (session->name == wanted) return session;
  }
  return nullptr;
}

win::ULONG LinuxEventTracing::StartTraceW(win::TRACEHANDLE* session_handle,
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

  const std::lock_guard lock(mutex_);
  if (find_session(0, session_name) != nullptr) return win::ERROR_ALREADY_EXISTS;
  auto attached = KernelNetTrace::attach();
  if (const auto* error = std::get_if<int>(&attached)) return code_for_attach_failure(*error);

  auto session = std::make_shared<Session>();
  session->name = std::u16string(name);
  session->trace = std::move(std::get<std::unique_ptr<KernelNetTrace>>(attached));
  const win::TRACEHANDLE handle = next_handle_++;
  sessions_.emplace(handle, std::move(session));
  *session_handle = handle;
  properties->Wnode.HistoricalContext = handle;
  return win::ERROR_SUCCESS;
}

win::TRACEHANDLE LinuxEventTracing::OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) {
  if (logfile == nullptr || logfile->LoggerName == nullptr || logfile->LogFileName != nullptr ||
      logfile->EventRecordCallback == nullptr) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_INVALID_PARAMETER);
  }
  if ((logfile->ProcessTraceMode & kRealTimeEventRecords) != kRealTimeEventRecords) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_NOT_SUPPORTED);
  }

  const std::lock_guard lock(mutex_);
  const std::shared_ptr<Session> session = find_session(0, logfile->LoggerName);
  if (session == nullptr) {
    return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_WMI_INSTANCE_NOT_FOUND);
  }
  if (session->consumed) return fail_with(win::INVALID_PROCESSTRACE_HANDLE, win::ERROR_BUSY);

  auto consumer = std::make_shared<Consumer>();
  consumer->session = session;
  consumer->callback = logfile->EventRecordCallback;
  consumer->context = logfile->Context;
  consumer->reader =
      NetTraceReader::open(session->trace->ring_buffer_fds(), &Consumer::deliver, consumer.get());
  if (consumer->reader == nullptr) {
    return fail_with_errno(win::INVALID_PROCESSTRACE_HANDLE, errno);
  }
  session->consumed = true;
  logfile->IsKernelTrace = 1;
  const win::TRACEHANDLE handle = next_handle_++;
  consumers_.emplace(handle, std::move(consumer));
  return handle;
}

win::ULONG LinuxEventTracing::ProcessTrace(win::TRACEHANDLE* handles, win::ULONG handle_count,
                                           win::FILETIME* /*start_time*/,
                                           win::FILETIME* /*end_time*/) {
  if (handles == nullptr || handle_count != 1) return win::ERROR_INVALID_PARAMETER;
  std::shared_ptr<Consumer> consumer;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = consumers_.find(handles[0]);
    if (entry == consumers_.end()) return win::ERROR_INVALID_HANDLE;
    consumer = entry->second;
  }
  if (consumer->processing.exchange(true)) return win::ERROR_BUSY;

  for (;;) {
    // Read before draining: once the session is stopped no record is
    // written, so this drain is the last one needed.
    const bool session_ended = consumer->session->stopped.load();
    const int drained = consumer->reader->drain(kDrainIntervalMs);
    if (drained < 0) {
      consumer->processing = false;
      return win32_code_from_errno(-drained);
    }
    if (consumer->closed) return win::ERROR_CANCELLED;
    if (session_ended) {
      consumer->processing = false;
      return win::ERROR_SUCCESS;
    }
  }
}

win::ULONG LinuxEventTracing::CloseTrace(win::TRACEHANDLE trace) {
  std::shared_ptr<Consumer> consumer;
  {
    const std::lock_guard lock(mutex_);
    const auto entry = consumers_.find(trace);
    if (entry == consumers_.end()) return win::ERROR_INVALID_HANDLE;
    consumer = std::move(entry->second);
    consumers_.erase(entry);
  }
  consumer->closed = true;
  // A consumer that is still processing is freed when ProcessTrace returns.
  return consumer->processing ? win::ERROR_CTX_CLOSE_PENDING : win::ERROR_SUCCESS;
}

win::ULONG LinuxEventTracing::ControlTraceW(win::TRACEHANDLE session_handle,
                                            const win::WCHAR* session_name,
                                            win::EVENT_TRACE_PROPERTIES* properties,
                                            win::ULONG control_code) {
  if (properties == nullptr || (session_handle == 0 && session_name == nullptr)) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (control_code != win::EVENT_TRACE_CONTROL_STOP) return win::ERROR_NOT_SUPPORTED;

  const std::lock_guard lock(mutex_);
  const std::shared_ptr<Session> session = find_session(session_handle, session_name);
  if (session == nullptr) return win::ERROR_WMI_INSTANCE_NOT_FOUND;
  session->trace->detach();
  session->stopped = true;
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second == session; });
  return win::ERROR_SUCCESS;
}

}  // namespace hostlens::platform::linux_host
