#pragma once
// A module type that shows the host tests what the host does: it logs every
// processing call and status change with the clock and pin values it finds
// then, copies In to Out, and on cue switches its routine or asks to sleep.
//
// Pins, in description order: In (audio), Hidden (list, takes no host pin),
// Level (audio, without a variable: its buffer comes from request 7),
// Choice (list "Low,High"), Out (audio). Host pins: In 0, Level 1, Choice 2, Out 3.
//
// Cues in In: 7 at a call's first sample switches to the negating routine
// from the next call on; -1 anywhere in a call asks to sleep after it; -2 at
// a call's first sample leaves the thread rounding toward zero (MXCSR) with
// 24-bit x87 precision, -3 with 24-bit x87 precision alone.

#include <string>
#include <vector>

#include <xmmintrin.h>

#include "frame/exports.h"
#include "frame/module_base.h"
#include "host_kit/module_library.h"

class ProbeModule final : public ModuleBase {
public:
  enum HostPin : std::int32_t { inPin = 0, levelPin = 1, choicePin = 2, outPin = 3 };

  ProbeModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) { last = this; }

  static inline ProbeModule* last = nullptr; // the newest instance
  static inline std::vector<std::string> log; // every instance's lines; outlives them

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    const auto describe = [&](void* variable, PinDirection direction, PinDatatype datatype,
                              const char* name, std::uint32_t flags = 0) {
      describePin(description, variable, direction, datatype, name);
      description.flags = flags;
      return true;
    };
    switch (index) {
    case 0: return describe(&in, PinDirection::In, PinDatatype::Audio, "In");
    case 1: return describe(&hidden, PinDirection::In, PinDatatype::List, "Hidden", PinFlag::NoHostPin);
    case 2: return describe(nullptr, PinDirection::In, PinDatatype::Audio, "Level");
    case 3:
      description.listText = "Low,High";
      return describe(&choice, PinDirection::In, PinDatatype::List, "Choice");
    case 4: return describe(&out, PinDirection::Out, PinDatatype::Audio, "Out");
    default: return false;
    }
  }

  void open() override {
    ModuleBase::open();
    setProcessRoutine({copying, 0, 0, 0});
  }

  void onPinStatusChange(Pin& pin) override {
    log.push_back("status " + std::to_string(pin.getIndex()) + " " +
                  std::to_string(static_cast<int>(pin.getStatus())) + " " + state());
  }

  static void MODULE_ABI copying(ModuleBase* module, std::int32_t offset, std::int32_t count) {
    auto& probe = *static_cast<ProbeModule*>(module);
    log.push_back("copy " + std::to_string(offset) + " " + std::to_string(count) + " " + probe.state());
    bool sleep = false;
    for (std::int32_t i = offset; i < offset + count; ++i) {
      probe.out[i] = probe.in[i];
      sleep = sleep || probe.in[i] == -1.0f;
    }
    if (count > 0 && probe.in[offset] == 7.0f) probe.setProcessRoutine({negating, 0, 0, 0});
    if (count > 0 && (probe.in[offset] == -2.0f || probe.in[offset] == -3.0f)) {
      std::uint16_t x87;
      __asm__ volatile("fnstcw %0" : "=m"(x87));
      x87 = static_cast<std::uint16_t>(x87 & ~0x0300u); // 24-bit precision
      __asm__ volatile("fldcw %0" : : "m"(x87));
      if (probe.in[offset] == -2.0f) _mm_setcsr(_mm_getcsr() | 0x6000u);
    }
    if (sleep) probe.callHost(HostRequest::Sleep);
  }

  static void MODULE_ABI negating(ModuleBase* module, std::int32_t offset, std::int32_t count) {
    auto& probe = *static_cast<ProbeModule*>(module);
    log.push_back("negate " + std::to_string(offset) + " " + std::to_string(count));
    for (std::int32_t i = offset; i < offset + count; ++i) probe.out[i] = -probe.in[i];
  }

private:
  ~ProbeModule() override = default;

  // The clock, Level's value at it and Choice's entry, as the module sees them.
  std::string state() {
    const Pin* level = getPin(levelPin);
    std::string text = "clock=" + std::to_string(sampleClock()) + " choice=" + std::to_string(choice);
    if (level != nullptr) text += " level=" + std::to_string(level->getValue());
    return text;
  }

  float* in = nullptr;
  std::int16_t hidden = 0;
  std::int16_t choice = 0;
  float* out = nullptr;
};

inline std::int32_t MODULE_ABI probeProperties(std::int32_t index, ModuleProperties* properties) {
  properties->interfaceVersion = interfaceVersion;
  if (index != 0) return 0;
  properties->nameText = "Probe";
  properties->identifierText = "probe";
  properties->aboutText = "Shows the host tests what the host does.";
  return 1;
}

inline ModuleRecord* MODULE_ABI probeMake(std::int32_t index, std::int32_t kind, HostCallback callback,
                                          void* hostData) {
  if (index != 0 || kind != moduleKind) return nullptr;
  return &(new ProbeModule(callback, hostData))->getRecord();
}

inline ModuleLibrary probeLibrary() { return {probeProperties, probeMake, {}}; }
