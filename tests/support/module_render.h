#pragma once
// A golden render (golden_render.h) through an instance of the module, made by
// a library's makeModule and driven the way a host drives it: pin variables
// written through the addresses the pin descriptions give, every call through
// the record's entries.

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include <xmmintrin.h>

#include "frame/exports.h"
#include "tests/support/golden_render.h"
#include "tests/support/scripted_host.h"

// Points the instance's pin variables at the host's buffers, as a host does.
inline void bindPins(const RecordDriver& driver, float* in, float* gain, std::int16_t vowel,
                     float* out) {
  PinDescription description{};
  float* buffers[4] = {in, gain, nullptr, out};
  for (std::int32_t pin : {0, 1, 3})
    if (driver.describe(pin, description))
      std::memcpy(description.variable, &buffers[pin], sizeof(float*));
  if (driver.describe(2, description)) std::memcpy(description.variable, &vowel, sizeof vowel);
}

struct Rendered {
  std::vector<float> out;
  std::int32_t callerModeChanges; // calls into the instance that changed the caller's MXCSR
};

// How the vowel reaches the instance: in the Vowel variable at open, or as a
// status event on the Vowel pin after opening with Off, before the first
// sample. The filter starts fresh either way, so the render is the same.
enum class VowelArrives { AtOpen, AsEvent };

// Renders `signal` through a new instance made by `make` with Gain 0.
inline Rendered renderThrough(MakeModuleFunction make, std::int16_t vowel, float rate,
                              const std::vector<float>& signal, VowelArrives arrives = VowelArrives::AtOpen) {
  ScriptedHost host;
  std::vector<float> in = signal;
  std::vector<float> gain(signal.size(), 0.0f);
  std::vector<float> out(signal.size(), 0.0f);
  const std::uint32_t beforeMake = _mm_getcsr();
  RecordDriver driver{make(0, 1, ScriptedHost::callback, &host)};
  driver.callerModeChanges += _mm_getcsr() != beforeMake;
  driver.setSampleRate(rate);
  driver.setBlockSize(512);
  const bool asEvent = arrives == VowelArrives::AsEvent;
  bindPins(driver, in.data(), gain.data(), asEvent ? 0 : vowel, out.data());
  driver.open();
  if (asEvent) {
    bindPins(driver, in.data(), gain.data(), vowel, out.data());
    driver.pinStatus(2, PinStatus::OneChange);
  }
  const auto length = static_cast<std::int32_t>(signal.size());
  for (std::int32_t offset = 0, slice = 0; offset < length; ++slice) {
    std::int32_t count = goldenSliceSizes[slice % std::size(goldenSliceSizes)];
    if (count > length - offset) count = length - offset;
    driver.process(offset, count);
    offset += count;
  }
  driver.close();
  return {out, driver.callerModeChanges};
}

