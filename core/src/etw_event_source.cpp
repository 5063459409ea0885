#include "src/etw_event_source.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

#include "src/event_layout.h"
#include "src/windows_error.h"
#include "support/text.h"

namespace hostlens {
namespace {

constexpr std::u16string_view kSessionNamePrefix = u"hostlens-net-";
constexpr std::size_t kRandomNameLength = 10;
constexpr std::u16string_view kNameCharacters =
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kLongestSessionName = 200;
// The longest session and log file names the system may write into a
// query's properties block.
constexpr std::size_t kLongestQueriedName = 1024;
constexpr win::ULONG kLoggerNameOffset = sizeof(win::EVENT_TRACE_PROPERTIES);
constexpr win::ULONG kBufferSizeKb = 32;
constexpr win::ULONG kFlushSeconds = 1;
constexpr win::ULONG kQueryPerformanceCounterClock = 1;

static_assert(kLoggerNameOffset + (kLongestSessionName + 1) * sizeof(win::WCHAR) <=
              EtwEventSource::kPropertiesSize);

// Windows 8 and later run kernel sessions of any name (system loggers);
// earlier versions have the one kernel logger.
bool is_windows8_or_later(platform::EventTracing& api) {
  win::OSVERSIONINFOEXA version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = 6;
  version.dwMinorVersion = 2;
  version.wServicePackMajor = 0;
  win::ULONGLONG conditions = 0;
  conditions = api.VerSetConditionMask(conditions, win::VER_MAJORVERSION, win::VER_GREATER_EQUAL);
  conditions = api.VerSetConditionMask(conditions, win::VER_MINORVERSION, win::VER_GREATER_EQUAL);
  conditions =
      api.VerSetConditionMask(conditions, win::VER_SERVICEPACKMAJOR, win::VER_GREATER_EQUAL);
  return api.VerifyVersionInfoA(
             &version, win::VER_MAJORVERSION | win::VER_MINORVERSION | win::VER_SERVICEPACKMAJOR,
             conditions) != win::FALSE;
}

std::u16string random_session_name() {
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kNameCharacters.size() - 1);
  std::u16string name(kSessionNamePrefix);
  for (std::size_t i = 0; i < kRandomNameLength; ++i) name += kNameCharacters[pick(device)];
  return name;
}

}  // namespace

// What the dispatcher needs: the one provider it forwards, the handler, and
// the layouts decoded so far. Owned by the session.
struct EtwEventSource::CallbackContext {
  CallbackContext(NetworkEventHandler event_handler, platform::EventTracing& api)
      : handler(std::move(event_handler)), layouts(api) {}

  win::GUID provider = win::TcpIpGuid;
  NetworkEventHandler handler;
  EventLayoutCache layouts;
};

EtwEventSource::EtwEventSource(platform::Kernel32& kernel32, platform::EventTracing& api,
                               TraceLosses* losses)
    : kernel32_(kernel32), api_(api), losses_(losses) {}

EtwEventSource::~EtwEventSource() {
  stop();
}

win::EVENT_TRACE_PROPERTIES* EtwEventSource::properties() {
  return reinterpret_cast<win::EVENT_TRACE_PROPERTIES*>(properties_.data());
}

void EtwEventSource::build(NetworkEventHandler handler) {
  context_ = std::make_unique<CallbackContext>(std::move(handler), api_);

  const bool system_logger = is_windows8_or_later(api_);
  win::GUID identity = win::SystemTraceControlGuid;
  if (system_logger) {
    session_name_ = random_session_name();
    identity = win::GUID{};
    api_.CoCreateGuid(&identity);  // on failure the zero GUID goes to StartTraceW
  } else {
    session_name_ = win::KERNEL_LOGGER_NAMEW;
  }
  session_name_.resize(std::min(session_name_.size(), kLongestSessionName));

  properties_.assign(kPropertiesSize / sizeof(std::uint64_t), 0);
  win::EVENT_TRACE_PROPERTIES& block = *properties();
  block.Wnode.BufferSize = kPropertiesSize;
  identity_ = identity;
  block.Wnode.Guid = identity;
  block.Wnode.ClientContext = kQueryPerformanceCounterClock;
  block.Wnode.Flags = win::WNODE_FLAG_TRACED_GUID;
  block.BufferSize = kBufferSizeKb;
  block.LogFileMode = win::EVENT_TRACE_REAL_TIME_MODE | win::EVENT_TRACE_NO_PER_PROCESSOR_BUFFERING;
  if (system_logger) block.LogFileMode |= win::EVENT_TRACE_SYSTEM_LOGGER_MODE;
  block.FlushTimer = kFlushSeconds;
  block.EnableFlags = win::EVENT_TRACE_FLAG_NETWORK_TCPIP;
  block.LogFileNameOffset = 0;
  block.LoggerNameOffset = kLoggerNameOffset;
  std::memcpy(reinterpret_cast<std::byte*>(properties_.data()) + kLoggerNameOffset,
              session_name_.data(), session_name_.size() * sizeof(win::WCHAR));
}

std::optional<TraceError> EtwEventSource::start() {
  const win::ULONG status = api_.StartTraceW(&control_, session_name_.c_str(), properties());
  if (status == win::ERROR_ALREADY_EXISTS) {
    return error(TraceError::Kind::SessionExists,
                 "StartTraceW failed: a session named " + utf16_to_utf8(session_name_) +
                     " is already running",
                 status);
  }
  if (status != win::ERROR_SUCCESS) {
    return error(TraceError::Kind::StartFailed, "StartTraceW failed", status);
  }
  session_started_ = true;

  logfile_ = win::EVENT_TRACE_LOGFILEW{};
  logfile_.LoggerName = session_name_.data();
  logfile_.ProcessTraceMode =
      win::PROCESS_TRACE_MODE_REAL_TIME | win::PROCESS_TRACE_MODE_EVENT_RECORD;
  logfile_.EventRecordCallback = &EtwEventSource::dispatch;
  logfile_.Context = context_.get();
  processing_ = api_.OpenTraceW(&logfile_);
  if (processing_ == win::INVALID_PROCESSTRACE_HANDLE) {
    const win::DWORD code = kernel32_.GetLastError();
    // The session was started here and nothing will consume it: stop it now
    // rather than leave it running.
    stop_session();
    return error(TraceError::Kind::OpenFailed, "OpenTraceW failed", code);
  }
  if (losses_ != nullptr) {
    losses_->watch([this] { return query_events_lost(); });
    watched_ = true;
  }
  return std::nullopt;
}

std::optional<TraceError> EtwEventSource::process() {
  const win::ULONG status = api_.ProcessTrace(&processing_, 1, nullptr, nullptr);
  if (status != win::ERROR_SUCCESS) {
    return error(TraceError::Kind::ProcessingFailed, "ProcessTrace failed", status);
  }
  return std::nullopt;
}

void EtwEventSource::stop() {
  if (processing_ != win::INVALID_PROCESSTRACE_HANDLE) {
    const win::ULONG status =
        api_.CloseTrace(std::exchange(processing_, win::INVALID_PROCESSTRACE_HANDLE));
    if (status != win::ERROR_SUCCESS && status != win::ERROR_CTX_CLOSE_PENDING) {
      // Left to the system, as a failed close leaves it; its losses are
      // those last read.
      session_started_ = false;
      if (std::exchange(watched_, false)) losses_->unwatch(std::nullopt);
      return;
    }
  }
  stop_session();
}

void EtwEventSource::stop_session() {
  if (!std::exchange(session_started_, false)) return;
  const win::ULONG status =
      api_.ControlTraceW(control_, nullptr, properties(), win::EVENT_TRACE_CONTROL_STOP);
  // A stop fills the block with the session's final statistics.
  if (std::exchange(watched_, false)) {
    losses_->unwatch(status == win::ERROR_SUCCESS
                         ? std::optional<std::uint64_t>(properties()->EventsLost)
                         : std::nullopt);
  }
}

std::optional<std::uint64_t> EtwEventSource::query_events_lost() {
  // The block has room for the names the system writes back, as a query
  // wants; its own block is the stop's.
  constexpr std::size_t kNameRoom = (kLongestQueriedName + 1) * sizeof(win::WCHAR);
  constexpr std::size_t kQuerySize = sizeof(win::EVENT_TRACE_PROPERTIES) + 2 * kNameRoom;
  std::vector<std::uint64_t> block((kQuerySize + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t),
                                   0);
  auto* query = reinterpret_cast<win::EVENT_TRACE_PROPERTIES*>(block.data());
  query->Wnode.BufferSize = static_cast<win::ULONG>(block.size() * sizeof(std::uint64_t));
  query->Wnode.Guid = identity_;
  query->LoggerNameOffset = sizeof(win::EVENT_TRACE_PROPERTIES);
  query->LogFileNameOffset =
      static_cast<win::ULONG>(sizeof(win::EVENT_TRACE_PROPERTIES) + kNameRoom);
  if (api_.ControlTraceW(control_, nullptr, query, win::EVENT_TRACE_CONTROL_QUERY) !=
      win::ERROR_SUCCESS) {
    return std::nullopt;
  }
  return query->EventsLost;
}

TraceError EtwEventSource::error(TraceError::Kind kind, std::string_view lead_in, win::ULONG code) {
  return TraceError{
      kind, code,
      std::string(lead_in) + ": " + windows_error_text(kernel32_, hresult_from_last_error(code))};
}

void EtwEventSource::dispatch(win::EVENT_RECORD* record) {
  auto* context = static_cast<CallbackContext*>(record->UserContext);
  if (context == nullptr || !(record->EventHeader.ProviderId == context->provider)) return;
  // Nothing the handler does may end the trace, nor unwind into the
  // system's event delivery.
  try {
    const RecordEvent event(*record, context->layouts);
    context->handler(event);
  } catch (...) {
  }
}

}  // namespace hostlens
