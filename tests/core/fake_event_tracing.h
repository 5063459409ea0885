// A scripted set of event-tracing operations: sessions that start, open and
// deliver a list of synthetic event records, and a decoder that knows the
// property layouts it is given.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_kernel32.h"
#include "platform/event_tracing.h"

namespace hostlens::testing {

struct FakeProperty {
  std::u16string name;
  win::USHORT in_type = win::TDH_INTYPE_UINT32;
  win::ULONG size = 4;
  win::ULONG flags = 0;
};

struct FakeEventRecord {
  win::GUID provider = win::TcpIpGuid;
  win::UCHAR opcode = 10;
  std::vector<std::uint32_t> data;  // the event's data, as 32-bit words
};

class FakeEventTracing : public platform::EventTracing {
 public:
  explicit FakeEventTracing(FakeKernel32& kernel32) : kernel32_(kernel32) {}

  // Script.
  bool windows8_or_later = true;
  win::GUID created_guid = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
  win::ULONG start_status = win::ERROR_SUCCESS;
  win::DWORD open_error = win::ERROR_SUCCESS;  // OpenTraceW fails with it when set
  win::ULONG process_status = win::ERROR_SUCCESS;
  win::ULONG close_status = win::ERROR_SUCCESS;
  win::ULONG control_status = win::ERROR_SUCCESS;  // of queries and stops
  win::ULONG events_lost = 0;                      // what queries and stops report
  std::vector<FakeEventRecord> events;
  std::map<win::UCHAR, std::vector<FakeProperty>> layouts;  // by opcode

  // What was asked.
  std::vector<std::string> calls;
  std::u16string started_name;
  std::vector<std::byte> started_properties;
  win::EVENT_TRACE_LOGFILEW opened{};
  std::u16string opened_name;
  win::TRACEHANDLE processed = 0;
  win::TRACEHANDLE closed = 0;
  win::TRACEHANDLE stopped = 0;
  win::TRACEHANDLE queried = 0;
  win::ULONG query_block_size = 0;
  const void* stop_properties = nullptr;
  const void* start_properties = nullptr;
  win::DWORD version_types = 0;
  std::vector<std::pair<win::DWORD, win::BYTE>> conditions;
  int event_information_calls = 0;

  static constexpr win::TRACEHANDLE kControlHandle = 77;
  static constexpr win::TRACEHANDLE kProcessingHandle = 88;

  win::ULONG StartTraceW(win::TRACEHANDLE* session, const win::WCHAR* name,
                         win::EVENT_TRACE_PROPERTIES* properties) override {
    calls.push_back("StartTraceW");
    started_name = name;
    start_properties = properties;
    const auto* bytes = reinterpret_cast<const std::byte*>(properties);
    started_properties.assign(bytes, bytes + properties->Wnode.BufferSize);
    if (start_status == win::ERROR_SUCCESS) *session = kControlHandle;
    return start_status;
  }

  win::TRACEHANDLE OpenTraceW(win::EVENT_TRACE_LOGFILEW* logfile) override {
    calls.push_back("OpenTraceW");
    opened = *logfile;
    opened_name = logfile->LoggerName;
    if (open_error != win::ERROR_SUCCESS) {
      kernel32_.last_error = open_error;
      return win::INVALID_PROCESSTRACE_HANDLE;
    }
    return kProcessingHandle;
  }

  win::ULONG ProcessTrace(win::TRACEHANDLE* handles, win::ULONG count, win::FILETIME*,
                          win::FILETIME*) override {
    calls.push_back("ProcessTrace");
    if (count != 1) return win::ERROR_INVALID_PARAMETER;
    processed = handles[0];
    for (FakeEventRecord& fake : events) {
      win::EVENT_RECORD record{};
      record.EventHeader.ProviderId = fake.provider;
      record.EventHeader.EventDescriptor.Opcode = fake.opcode;
      record.UserData = fake.data.data();
      record.UserDataLength = static_cast<win::USHORT>(fake.data.size() * 4);
      record.UserContext = opened.Context;
      opened.EventRecordCallback(&record);
    }
    return process_status;
  }

  win::ULONG CloseTrace(win::TRACEHANDLE trace) override {
    calls.push_back("CloseTrace");
    closed = trace;
    return close_status;
  }

  win::ULONG ControlTraceW(win::TRACEHANDLE session, const win::WCHAR*,
                           win::EVENT_TRACE_PROPERTIES* properties, win::ULONG code) override {
    if (code == win::EVENT_TRACE_CONTROL_QUERY) {
      calls.push_back("ControlTraceW(query)");
      queried = session;
      query_block_size = properties->Wnode.BufferSize;
    } else {
      calls.push_back(code == win::EVENT_TRACE_CONTROL_STOP ? "ControlTraceW(stop)"
                                                            : "ControlTraceW");
      stopped = session;
      stop_properties = properties;
    }
    if (control_status != win::ERROR_SUCCESS) return control_status;
    properties->EventsLost = events_lost;
    return win::ERROR_SUCCESS;
  }

  win::ULONG TdhGetEventInformation(win::EVENT_RECORD* event, win::ULONG, win::TDH_CONTEXT*,
                                    win::TRACE_EVENT_INFO* buffer, win::ULONG* size) override {
    ++event_information_calls;
    const auto layout = layouts.find(event->EventHeader.EventDescriptor.Opcode);
    if (layout == layouts.end()) return win::ERROR_NOT_FOUND;
    const std::vector<FakeProperty>& properties = layout->second;
    constexpr std::size_t kArray = offsetof(win::TRACE_EVENT_INFO, EventPropertyInfoArray);
    std::size_t needed = kArray + properties.size() * sizeof(win::EVENT_PROPERTY_INFO);
    for (const FakeProperty& property : properties) needed += (property.name.size() + 1) * 2;
    if (buffer == nullptr || *size < needed) {
      *size = static_cast<win::ULONG>(needed);
      return win::ERROR_INSUFFICIENT_BUFFER;
    }
    auto* bytes = reinterpret_cast<std::byte*>(buffer);
    buffer->TopLevelPropertyCount = static_cast<win::ULONG>(properties.size());
    buffer->PropertyCount = buffer->TopLevelPropertyCount;
    std::size_t name_offset = kArray + properties.size() * sizeof(win::EVENT_PROPERTY_INFO);
    for (std::size_t i = 0; i < properties.size(); ++i) {
      win::EVENT_PROPERTY_INFO info{};
      info.Flags = properties[i].flags;
      info.NameOffset = static_cast<win::ULONG>(name_offset);
      info.InType = properties[i].in_type;
      std::memcpy(bytes + kArray + i * sizeof(info), &info, sizeof(info));
      std::memcpy(bytes + name_offset, properties[i].name.c_str(),
                  (properties[i].name.size() + 1) * 2);
      name_offset += (properties[i].name.size() + 1) * 2;
    }
    return win::ERROR_SUCCESS;
  }

  win::ULONG TdhGetPropertySize(win::EVENT_RECORD* event, win::ULONG, win::TDH_CONTEXT*,
                                win::ULONG count, win::PROPERTY_DATA_DESCRIPTOR* descriptors,
                                win::ULONG* size) override {
    const auto layout = layouts.find(event->EventHeader.EventDescriptor.Opcode);
    if (count != 1 || layout == layouts.end()) return win::ERROR_NOT_FOUND;
    const std::u16string_view name(
        reinterpret_cast<const win::WCHAR*>(descriptors[0].PropertyName));
    for (const FakeProperty& property : layout->second) {
      if (property.name == name) {
        *size = property.size;
        return win::ERROR_SUCCESS;
      }
    }
    return win::ERROR_NOT_FOUND;
  }

  win::HRESULT CoCreateGuid(win::GUID* guid) override {
    *guid = created_guid;
    return win::S_OK;
  }

  win::ULONGLONG VerSetConditionMask(win::ULONGLONG mask, win::DWORD type,
                                     win::BYTE condition) override {
    conditions.emplace_back(type, condition);
    return mask + 1;
  }

  win::BOOL VerifyVersionInfoA(win::OSVERSIONINFOEXA* info, win::DWORD types,
                               win::DWORDLONG) override {
    version_types = types;
    const bool asks_for_windows8 = info->dwMajorVersion == 6 && info->dwMinorVersion == 2;
    return asks_for_windows8 && windows8_or_later ? win::TRUE : win::FALSE;
  }

 private:
  FakeKernel32& kernel32_;
};

}  // namespace hostlens::testing
