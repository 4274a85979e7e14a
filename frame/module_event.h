#pragma once
// Events the host delivers through a module record's event entry.

#include <cstddef>
#include <cstdint>

enum class EventType : std::int32_t {
  PinStatus = 0,    // value1: the new PinStatus of the pin whose index is target
  Data = 2,         // handed to ModuleBase::onDataEvent
  CallRoutine = 21, // target selects a routine the module registered itself
};

// Owned by the host; read only during the event entry call, never kept.
struct ModuleEvent {
  std::int32_t timeStamp; // as the host sets it; passed on to onDataEvent only
  std::int32_t type;      // an EventType; other types are ignored
  std::int32_t value1;    // PinStatus: the new status; Data: passed on whole
  std::int32_t value2;    // Data: its low 16 bits are passed on
  std::uint32_t target;   // PinStatus: the host pin index; CallRoutine: the routine's number
  std::uint32_t reserved; // neither read nor written
};

static_assert(sizeof(ModuleEvent) == 24);
static_assert(offsetof(ModuleEvent, timeStamp) == 0);
static_assert(offsetof(ModuleEvent, type) == 4);
static_assert(offsetof(ModuleEvent, value1) == 8);
static_assert(offsetof(ModuleEvent, value2) == 12);
static_assert(offsetof(ModuleEvent, target) == 16);
static_assert(offsetof(ModuleEvent, reserved) == 20);
