#pragma once
// A vowel filter instance driven as a host drives it: made through makeModule,
// its pin variables pointed at buffers the host owns, opened, then run one
// block at a time through its record's current processing entry. The host
// answers only what open and the settle and sleep cycle ask; every sample
// clock is 0.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/exports.h"

class HostedInstance {
public:
  static constexpr float sampleRate = 44100.0f;

  // `vowel` 0 ("Off") copies the input, any other engages the filter. Buffers hold `blockSize` samples.
  HostedInstance(MakeModuleFunction make, std::int16_t vowel, std::int32_t blockSize)
      : in(static_cast<std::size_t>(blockSize), 0.0f), gain(in.size(), 0.0f), out(in.size(), 0.0f),
        record(make(0, moduleKind, answer, nullptr)) {
    dispatch(DispatchOpcode::SetSampleRate, 0, nullptr, sampleRate);
    dispatch(DispatchOpcode::SetBlockSize, blockSize);
    float* buffers[4] = {in.data(), gain.data(), nullptr, out.data()};
    for (std::int32_t pin = 0; pin < 4; ++pin) {
      PinDescription description{};
      dispatch(DispatchOpcode::GetPinDescription, 0, &description, 0.0f, pin);
      if (pin == 2) std::memcpy(description.variable, &vowel, sizeof vowel);
      else std::memcpy(description.variable, &buffers[pin], sizeof(float*));
    }
    dispatch(DispatchOpcode::Open);
  }
  ~HostedInstance() { dispatch(DispatchOpcode::Close); }
  HostedInstance(const HostedInstance&) = delete;
  HostedInstance& operator=(const HostedInstance&) = delete;

  // One processing call over the first `count` samples of the buffers.
  void run(std::int32_t count) { record->processEntry(record->moduleObject, 0, count); }
  // Copies `samples` (at most a block) into the input buffer, whose address the module holds.
  void setInput(const std::vector<float>& samples) {
    std::copy(samples.begin(), samples.end(), in.begin());
  }
  const float* output() const { return out.data(); }

private:
  static std::intptr_t MODULE_ABI answer(ModuleRecord*, std::int32_t opcode, std::int32_t,
                                         std::int32_t, void*, float) {
    return opcode == static_cast<std::int32_t>(HostRequest::GetPinCount) ? 4 : 0;
  }
  void dispatch(DispatchOpcode opcode, std::int32_t value = 0, void* pointer = nullptr,
                float floatValue = 0.0f, std::int32_t index = 0) {
    record->dispatchEntry(record, static_cast<std::int32_t>(opcode), index, value, pointer,
                          floatValue);
  }

  std::vector<float> in, gain, out; // never reallocated: the module holds their addresses
  ModuleRecord* record;
};
