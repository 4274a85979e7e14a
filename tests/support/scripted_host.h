#pragma once
// A host in a test's own process: answers a module's requests from fields the
// test sets, records every request, and drives an instance only through its
// record's entries, as a real host does. The record's hostData word carries
// the ScriptedHost, so one callback serves every instance.

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <vector>

#include <xmmintrin.h>

#include "frame/module_base.h"

struct HostCall {
  const ModuleRecord* record;
  std::int32_t opcode;
  std::int32_t index;
  std::int32_t value;
  std::intptr_t pointer;
  float floatValue;
  ProcessRoutine routineAtCall; // record.processEntry when the request arrived

  // Equal in what the module passed; routineAtCall is looked at on its own.
  bool operator==(const HostCall& other) const {
    return record == other.record && opcode == other.opcode && index == other.index &&
           value == other.value && pointer == other.pointer &&
           std::memcmp(&floatValue, &other.floatValue, sizeof floatValue) == 0;
  }
};

inline std::ostream& operator<<(std::ostream& out, const HostCall& call) {
  return out << "{request " << call.opcode << ", index " << call.index << ", value " << call.value
             << ", pointer " << call.pointer << ", float " << call.floatValue << "}";
}

// An expected request: the float argument is always 0.0.
inline HostCall request(const ModuleRecord* record, HostRequest opcode, std::int32_t index = 0,
                        std::int32_t value = 0, std::intptr_t pointer = 0) {
  return {record, static_cast<std::int32_t>(opcode), index, value, pointer, 0.0f, nullptr};
}

class ScriptedHost {
public:
  // Answers.
  std::int32_t pinCount = 4;
  std::int32_t clock = 0;                          // request 3
  std::map<std::int32_t, std::int32_t> bufferStart; // request 8, by pin; 0 if absent
  std::map<std::int32_t, std::intptr_t> pinBuffer;  // request 7, by pin; 0 if absent

  std::vector<HostCall> calls;

  static std::intptr_t MODULE_ABI callback(ModuleRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value,
                                           void* pointer, float floatValue) {
    return static_cast<ScriptedHost*>(record->hostData)
        ->answer(record, opcode, index, value, pointer, floatValue);
  }

  std::vector<std::int32_t> opcodes() const {
    std::vector<std::int32_t> result;
    for (const HostCall& call : calls) result.push_back(call.opcode);
    return result;
  }

private:
  std::intptr_t answer(ModuleRecord* record, std::int32_t opcode, std::int32_t index,
                       std::int32_t value, void* pointer, float floatValue) {
    calls.push_back({record, opcode, index, value, reinterpret_cast<std::intptr_t>(pointer),
                     floatValue, record->processEntry});
    switch (static_cast<HostRequest>(opcode)) {
    case HostRequest::GetSampleClock: return clock;
    case HostRequest::GetPinCount: return pinCount;
    case HostRequest::GetBufferStartClock: return lookup(bufferStart, index);
    case HostRequest::GetPinBuffer: return lookup(pinBuffer, index);
    default: return 0;
    }
  }

  template <typename T> static T lookup(const std::map<std::int32_t, T>& answers, std::int32_t key) {
    const auto found = answers.find(key);
    return found != answers.end() ? found->second : T{};
  }
};

// The host's side of an instance's record: every call goes through its
// entries, and each call that hands the caller back another MXCSR than it
// had (exception flags included) is counted.
struct RecordDriver {
  ModuleRecord* record;
  mutable std::int32_t callerModeChanges = 0;

  std::intptr_t dispatch(DispatchOpcode opcode, std::int32_t index = 0, std::int32_t value = 0,
                         void* pointer = nullptr, float floatValue = 0.0f) const {
    const std::uint32_t before = _mm_getcsr();
    const std::intptr_t result = record->dispatchEntry(record, static_cast<std::int32_t>(opcode), index,
                                                       value, pointer, floatValue);
    countModeChange(before);
    return result;
  }
  void open() const { dispatch(DispatchOpcode::Open); }
  void close() const { dispatch(DispatchOpcode::Close); }
  void setSampleRate(float rate) const { dispatch(DispatchOpcode::SetSampleRate, 0, 0, nullptr, rate); }
  void setBlockSize(std::int32_t size) const { dispatch(DispatchOpcode::SetBlockSize, 0, size); }
  bool describe(std::int32_t index, PinDescription& description) const {
    return dispatch(DispatchOpcode::GetPinDescription, index, 0, &description) == 1;
  }
  void event(ModuleEvent event) const {
    const std::uint32_t before = _mm_getcsr();
    record->eventEntry(record->moduleObject, &event);
    countModeChange(before);
  }
  void pinStatus(std::int32_t pin, PinStatus status) const {
    event({0, static_cast<std::int32_t>(EventType::PinStatus), static_cast<std::int32_t>(status),
           0, static_cast<std::uint32_t>(pin), 0});
  }
  void process(std::int32_t bufferOffset, std::int32_t sampleCount) const {
    const std::uint32_t before = _mm_getcsr();
    record->processEntry(record->moduleObject, bufferOffset, sampleCount);
    countModeChange(before);
  }

private:
  void countModeChange(std::uint32_t before) const { callerModeChanges += _mm_getcsr() != before; }
};
