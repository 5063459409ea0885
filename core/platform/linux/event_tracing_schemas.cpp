#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "platform/host/event_tracing.h"
#include "platform/linux/net_trace_events.h"

namespace hostlens::platform::linux_host {
namespace {

struct SchemaProperty {
  std::u16string_view name;
  win::USHORT in_type;
  win::USHORT size;
};

// The properties of every transfer event, in the order of TransferEventData.
constexpr std::array<SchemaProperty, 2> kTransferProperties = {{
    {u"PID", win::TDH_INTYPE_UINT32, sizeof(std::uint32_t)},
    {u"size", win::TDH_INTYPE_UINT32, sizeof(std::uint32_t)},
}};

constexpr std::size_t kPropertiesOffset = offsetof(win::TRACE_EVENT_INFO, EventPropertyInfoArray);
constexpr std::size_t kNamesOffset =
    kPropertiesOffset + kTransferProperties.size() * sizeof(win::EVENT_PROPERTY_INFO);

constexpr std::size_t names_size() {
  std::size_t size = 0;
  for (const SchemaProperty& property : kTransferProperties) {
    size += (property.name.size() + 1) * sizeof(win::WCHAR);
  }
  return size;
}

constexpr auto kTransferInfoSize = static_cast<win::ULONG>(kNamesOffset + names_size());

// Writes the description of a transfer event into a zero-filled buffer of
// kTransferInfoSize bytes: the fixed record, the property records, then
// their NUL-terminated names.
void describe_transfer_event(const win::EVENT_HEADER& header, std::byte* buffer) {
  win::TRACE_EVENT_INFO info{};
  info.ProviderGuid = header.ProviderId;
  info.EventGuid = header.ProviderId;  // kernel event classes share their provider's GUID
  info.EventDescriptor = header.EventDescriptor;
  info.DecodingSource = win::DecodingSourceWbem;
  info.PropertyCount = kTransferProperties.size();
  info.TopLevelPropertyCount = kTransferProperties.size();
  std::memcpy(buffer, &info, kPropertiesOffset);

  std::size_t name_offset = kNamesOffset;
  for (std::size_t i = 0; i < kTransferProperties.size(); ++i) {
    const SchemaProperty& schema = kTransferProperties[i];
    win::EVENT_PROPERTY_INFO property{};
    property.NameOffset = static_cast<win::ULONG>(name_offset);
    property.InType = schema.in_type;
    property.count = 1;
    property.length = schema.size;
    std::memcpy(buffer + kPropertiesOffset + i * sizeof(property), &property, sizeof(property));
    std::memcpy(buffer + name_offset, schema.name.data(), schema.name.size() * sizeof(win::WCHAR));
    name_offset += (schema.name.size() + 1) * sizeof(win::WCHAR);
  }
}

}  // namespace

}  // namespace hostlens::platform::linux_host

namespace hostlens::platform {

// The members answer from the Linux facts read above and in linux/.
using namespace linux_host;

win::ULONG HostEventTracing::TdhGetEventInformation(win::EVENT_RECORD* event,
                                                    win::ULONG /*context_count*/,
                                                    win::TDH_CONTEXT* /*context*/,
                                                    win::TRACE_EVENT_INFO* buffer,
                                                    win::ULONG* buffer_size) {
  if (event == nullptr || buffer_size == nullptr) return win::ERROR_INVALID_PARAMETER;
  if (!is_transfer_event(event->EventHeader)) return win::ERROR_NOT_FOUND;
  if (buffer == nullptr || *buffer_size < kTransferInfoSize) {
    *buffer_size = kTransferInfoSize;
    return win::ERROR_INSUFFICIENT_BUFFER;
  }
  auto* bytes = reinterpret_cast<std::byte*>(buffer);
  std::fill_n(bytes, kTransferInfoSize, std::byte{0});
  describe_transfer_event(event->EventHeader, bytes);
  *buffer_size = kTransferInfoSize;
  return win::ERROR_SUCCESS;
}

win::ULONG HostEventTracing::TdhGetPropertySize(win::EVENT_RECORD* event,
                                                win::ULONG /*context_count*/,
                                                win::TDH_CONTEXT* /*context*/,
                                                win::ULONG descriptor_count,
                                                win::PROPERTY_DATA_DESCRIPTOR* descriptors,
                                                win::ULONG* property_size) {
  if (event == nullptr || descriptors == nullptr || property_size == nullptr ||
      descriptor_count != 1 || descriptors[0].PropertyName == 0) {
    return win::ERROR_INVALID_PARAMETER;
  }
  if (!is_transfer_event(event->EventHeader)) return win::ERROR_NOT_FOUND;
  const std::u16string_view name(reinterpret_cast<const win::WCHAR*>(descriptors[0].PropertyName));
  for (const SchemaProperty& property : kTransferProperties) {
    if (property.name == name) {
      *property_size = property.size;
      return win::ERROR_SUCCESS;
    }
  }
  return win::ERROR_NOT_FOUND;
}

}  // namespace hostlens::platform
