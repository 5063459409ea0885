// The decoded layouts of trace events: where each named property of an
// event kind lies in the event's data, learned from the event-decoding
// service once per kind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_tracing.h"
#include "src/network_event.h"

namespace hostlens {

struct PropertyField {
  std::string name;
  std::uint32_t offset;
  std::uint32_t size;
  std::uint16_t in_type;
};

// The properties at fixed offsets in the data of every event of one kind,
// in order. Properties after the first one of variable size are left out:
// their offsets differ from event to event.
struct EventLayout {
  std::vector<PropertyField> fields;

  const PropertyField* find(std::string_view name) const;
};

// Decodes the layout of the record's kind: TdhGetEventInformation (size
// query, then fill) and TdhGetPropertySize for each property.
std::optional<EventLayout> decode_event_layout(platform::EventTracing& api,
                                               win::EVENT_RECORD& record);

// Layouts by event kind (provider, id, version, opcode and pointer size).
// Used by one thread at a time.
class EventLayoutCache {
 public:
  explicit EventLayoutCache(platform::EventTracing& api) : api_(api) {}

  // The layout of the record's kind, decoded on first need; null when it
  // cannot be decoded (then it is tried again with the next such event).
  const EventLayout* layout_of(win::EVENT_RECORD& record);

 private:
  struct EventKind {
    win::GUID provider;
    std::uint16_t id;
    std::uint8_t version;
    std::uint8_t opcode;
    std::uint16_t pointer_flags;

    friend bool operator==(const EventKind&, const EventKind&) = default;
  };
  struct Entry {
    EventKind kind;
    std::unique_ptr<EventLayout> layout;
  };

  platform::EventTracing& api_;
  std::vector<Entry> entries_;
};

// A delivered trace event seen through its decoded layout.
class RecordEvent final : public NetworkEvent {
 public:
  RecordEvent(win::EVENT_RECORD& record, EventLayoutCache& layouts)
      : record_(record), layouts_(layouts) {}

  std::uint8_t opcode() const override;
  std::optional<std::uint32_t> property_u32(std::string_view name) const override;

 private:
  win::EVENT_RECORD& record_;
  EventLayoutCache& layouts_;
  mutable const EventLayout* layout_ = nullptr;
  mutable bool looked_up_ = false;
};

}  // namespace hostlens
