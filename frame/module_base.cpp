#include "module_base.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

ProcessInfo processInfo; // shared by every instance of the library

// The record's entries: recover the instance, forward to its virtual
// operation, in the default floating-point mode.
ModuleBase& from(ModuleRecord* record) { return *record->moduleObject; }

std::intptr_t MODULE_ABI dispatchEntry(ModuleRecord* record, std::int32_t opcode,
                                       std::int32_t index, std::int32_t value, void* pointer,
                                       float floatValue) {
  const DefaultFloatingPointMode mode;
  return from(record).dispatch(opcode, index, value, pointer, floatValue);
}

void MODULE_ABI eventEntry(ModuleBase* module, const ModuleEvent* event) {
  const DefaultFloatingPointMode mode;
  module->handleEvent(*event);
}

} // namespace

void MODULE_ABI processNothing(ModuleBase*, std::int32_t, std::int32_t) {}

ModuleBase::ModuleBase(HostCallback callback, void* hostData)
    : hostCallback(callback), sampleRate(44100.0f), blockSize(1024), pins(nullptr),
      pinCount(0), boundPinCount(0), processDescriptor{processNothing, 0, 0, 0} {
  std::memset(&record, 0, sizeof record);
  record.magic = moduleRecordMagic;
  record.version = 1;
  record.hostData = hostData;
  record.moduleObject = this;
  record.dispatchEntry = dispatchEntry;
  record.processEntry = processDescriptor.routine;
  record.eventEntry = eventEntry;
}

ModuleBase::~ModuleBase() { releasePins(); }

void ModuleBase::releasePins() {
  delete[] pins;
  pins = nullptr;
  pinCount = 0;
  boundPinCount = 0;
}

std::intptr_t ModuleBase::dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                   void* pointer, float floatValue) {
  switch (static_cast<DispatchOpcode>(opcode)) {
  case DispatchOpcode::Open:
    open();
    return 0;
  case DispatchOpcode::Close:
    close();
    delete this;
    return 1;
  case DispatchOpcode::SetSampleRate:
    setSampleRate(floatValue);
    return 0;
  case DispatchOpcode::SetBlockSize:
    setBlockSize(value);
    return 0;
  case DispatchOpcode::GetPinDescription:
    return getPinDescription(index, *static_cast<PinDescription*>(pointer)) ? 1 : 0;
  case DispatchOpcode::Command8:
    onCommand8();
    if (index > 0) onCommand8Index(index);
    return 0;
  case DispatchOpcode::Command12:
    onCommand12(value, index, pointer);
    return 0;
  case DispatchOpcode::GetProcessInfo:
    processInfo = {1, sizeof(ProcessDescriptor), &processDescriptor, 0};
    return reinterpret_cast<std::intptr_t>(&processInfo);
  }
  return 0;
}

void ModuleBase::handleEvent(const ModuleEvent& event) {
  switch (static_cast<EventType>(event.type)) {
  case EventType::PinStatus:
    if (Pin* pin = getPin(static_cast<std::int32_t>(event.target)))
      pin->statusChanged(static_cast<PinStatus>(event.value1));
    return;
  case EventType::Data:
    onDataEvent(event.timeStamp, event.value1, static_cast<std::uint16_t>(event.value2));
    return;
  case EventType::CallRoutine:
    onCallRoutine(event.target);
    return;
  }
}

bool ModuleBase::getPinDescription(std::int32_t, PinDescription&) { return false; }

void ModuleBase::onPinStatusChange(Pin&) {}

std::intptr_t ModuleBase::callHost(HostRequest request, std::int32_t index, std::int32_t value,
                                   void* pointer, float floatValue) {
  if (hostCallback == nullptr) return 0;
  return hostCallback(&record, static_cast<std::int32_t>(request), index, value, pointer,
                      floatValue);
}

std::int32_t ModuleBase::sampleClock() {
  return static_cast<std::int32_t>(callHost(HostRequest::GetSampleClock));
}

Pin* ModuleBase::getPin(std::int32_t index) {
  if (index < 0 || index >= boundPinCount) return nullptr;
  return &pins[index];
}

void ModuleBase::setProcessRoutine(ProcessDescriptor descriptor) {
  const ProcessDescriptor& current = processDescriptor;
  bool differs;
  if (descriptor.routine != current.routine) differs = true;
  else if (current.routine == nullptr) differs = false;
  else
    differs = descriptor.extra1 != current.extra1 || descriptor.extra2 != current.extra2 ||
              descriptor.extra3 != current.extra3;
  if (!differs) return;
  processDescriptor = descriptor;
  record.processEntry = descriptor.routine;
  callHost(HostRequest::ProcessRoutineChanged);
}

void ModuleBase::open() {
  // A second open replaces the first array. When the array cannot be made the
  // module has no pins, as with a host count of 0.
  releasePins();
  const std::int32_t hostPinCount = static_cast<std::int32_t>(callHost(HostRequest::GetPinCount));
  constexpr std::size_t maxPins = std::numeric_limits<std::size_t>::max() / sizeof(Pin) - 1;
  if (hostPinCount > 0 && static_cast<std::size_t>(hostPinCount) <= maxPins) {
    pins = new (std::nothrow) Pin[static_cast<std::size_t>(hostPinCount)];
    if (pins != nullptr) pinCount = hostPinCount;
  }

  PinDescription description;
  std::int32_t descriptionIndex = 0;
  std::int32_t pinIndex = 0;
  for (;;) {
    std::memset(&description, 0, sizeof description);
    if (!getPinDescription(descriptionIndex, description)) break;
    if (pinIndex >= pinCount) break;
    if (takesHostPin(description)) {
      pins[pinIndex].init(this, pinIndex, description.datatype, description.variable);
      ++pinIndex;
    }
    ++descriptionIndex;
  }

  // The last description may fill every host pin still unbound.
  std::memset(&description, 0, sizeof description);
  getPinDescription(descriptionIndex - 1, description);
  if (takesHostPin(description) && (description.flags & PinFlag::RepeatLast) != 0) {
    for (; pinIndex < pinCount; ++pinIndex)
      pins[pinIndex].init(this, pinIndex, description.datatype, nullptr);
  }
  boundPinCount = pinIndex;
}
