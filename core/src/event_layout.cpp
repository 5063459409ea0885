#include "src/event_layout.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/text.h"

namespace hostlens {
namespace {

constexpr std::size_t kPropertiesOffset = offsetof(win::TRACE_EVENT_INFO, EventPropertyInfoArray);
constexpr win::ULONG kVariableSizeFlags =
    win::PropertyStruct | win::PropertyParamLength | win::PropertyParamCount;

// Whether every value of this input type has the same size.
bool has_fixed_size(win::USHORT in_type) {
  switch (in_type) {
    case win::TDH_INTYPE_INT8:
    case win::TDH_INTYPE_UINT8:
    case win::TDH_INTYPE_INT16:
    case win::TDH_INTYPE_UINT16:
    case win::TDH_INTYPE_INT32:
    case win::TDH_INTYPE_UINT32:
    case win::TDH_INTYPE_INT64:
    case win::TDH_INTYPE_UINT64:
    case win::TDH_INTYPE_FLOAT:
    case win::TDH_INTYPE_DOUBLE:
    case win::TDH_INTYPE_BOOLEAN:
    case win::TDH_INTYPE_GUID:
    case win::TDH_INTYPE_POINTER:
    case win::TDH_INTYPE_FILETIME:
    case win::TDH_INTYPE_SYSTEMTIME:
    case win::TDH_INTYPE_HEXINT32:
    case win::TDH_INTYPE_HEXINT64: return true;
    default: return false;
  }
}

// The NUL-terminated UTF-16 text at offset within the buffer; nothing when
// it runs past the end.
std::optional<std::u16string_view> text_at(const std::byte* buffer, std::size_t size,
                                           win::ULONG offset) {
  if (offset == 0 || offset >= size || offset % alignof(win::WCHAR) != 0) return std::nullopt;
  const auto* text = reinterpret_cast<const win::WCHAR*>(buffer + offset);
  const std::size_t room = (size - offset) / sizeof(win::WCHAR);
  const std::size_t length = std::u16string_view(text, room).find(u'\0');
  if (length == std::u16string_view::npos) return std::nullopt;
  return std::u16string_view(text, length);
}

}  // namespace

const PropertyField* EventLayout::find(std::string_view name) const {
  for (const PropertyField& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

std::optional<EventLayout> decode_event_layout(platform::EventTracing& api,
                                               win::EVENT_RECORD& record) {
  win::ULONG size = 0;
  if (api.TdhGetEventInformation(&record, 0, nullptr, nullptr, &size) !=
      win::ERROR_INSUFFICIENT_BUFFER) {
    return std::nullopt;
  }
  if (size < kPropertiesOffset) return std::nullopt;
  // Zero-filled and aligned for the record's 8-byte members.
  std::vector<std::uint64_t> storage((size + 7) / 8, 0);
  auto* info = reinterpret_cast<win::TRACE_EVENT_INFO*>(storage.data());
  win::ULONG filled = size;
  if (api.TdhGetEventInformation(&record, 0, nullptr, info, &filled) != win::ERROR_SUCCESS) {
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const std::byte*>(storage.data());
  const std::size_t byte_count = std::min<std::size_t>(size, storage.size() * 8);
  const std::size_t count = info->TopLevelPropertyCount;
  if (count > (byte_count - kPropertiesOffset) / sizeof(win::EVENT_PROPERTY_INFO)) {
    return std::nullopt;
  }

  EventLayout layout;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    win::EVENT_PROPERTY_INFO property{};
    std::memcpy(&property, bytes + kPropertiesOffset + i * sizeof(property), sizeof(property));
    const auto name = text_at(bytes, byte_count, property.NameOffset);
    if (!name || (property.Flags & kVariableSizeFlags) != 0 || !has_fixed_size(property.InType)) {
      break;
    }
    win::PROPERTY_DATA_DESCRIPTOR descriptor{};
    descriptor.PropertyName = reinterpret_cast<win::ULONGLONG>(name->data());
    descriptor.ArrayIndex = std::numeric_limits<win::ULONG>::max();
    win::ULONG property_size = 0;
    if (api.TdhGetPropertySize(&record, 0, nullptr, 1, &descriptor, &property_size) !=
            win::ERROR_SUCCESS ||
        property_size > std::numeric_limits<std::uint32_t>::max() - offset) {
      break;
    }
    layout.fields.push_back(
        PropertyField{utf16_to_utf8(*name), offset, property_size, property.InType});
    offset += property_size;
  }
  return layout;
}

const EventLayout* EventLayoutCache::layout_of(win::EVENT_RECORD& record) {
  const win::EVENT_HEADER& header = record.EventHeader;
  const EventKind kind{
      header.ProviderId, header.EventDescriptor.Id, header.EventDescriptor.Version,
      header.EventDescriptor.Opcode,
      static_cast<std::uint16_t>(header.Flags & (win::EVENT_HEADER_FLAG_32_BIT_HEADER |
                                                 win::EVENT_HEADER_FLAG_64_BIT_HEADER))};
  for (const Entry& entry : entries_) {
    if (entry.kind == kind) return entry.layout.get();
  }
  auto layout = decode_event_layout(api_, record);
  if (!layout) return nullptr;
  entries_.push_back(Entry{kind, std::make_unique<EventLayout>(std::move(*layout))});
  return entries_.back().layout.get();
}

std::uint8_t RecordEvent::opcode() const {
  return record_.EventHeader.EventDescriptor.Opcode;
}

std::optional<std::uint32_t> RecordEvent::property_u32(std::string_view name) const {
  if (!looked_up_) {
    layout_ = layouts_.layout_of(record_);
    looked_up_ = true;
  }
  if (layout_ == nullptr) return std::nullopt;
  const PropertyField* field = layout_->find(name);
  if (field == nullptr || field->size != sizeof(std::uint32_t)) return std::nullopt;
  if (field->in_type != win::TDH_INTYPE_UINT32 && field->in_type != win::TDH_INTYPE_HEXINT32) {
    return std::nullopt;
  }
  if (record_.UserData == nullptr ||
      std::size_t{field->offset} + sizeof(std::uint32_t) > record_.UserDataLength) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  std::memcpy(&value, static_cast<const std::byte*>(record_.UserData) + field->offset,
              sizeof(value));
  return value;
}

}  // namespace hostlens
