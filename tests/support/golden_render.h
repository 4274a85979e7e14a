#pragma once
// Golden renders: a fixed signal through a fresh instance for one vowel and
// sample rate, driven the way a host drives it (pin variables written through
// the addresses the pin descriptions give, processing in slices of varied
// sizes and offsets), hashed over the output's bit patterns. The same renders
// run in-process and through the DLL under wine; reference_model.py made the
// table from an independent model of the filter.

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/exports.h"
#include "tests/support/scripted_host.h"

enum class TestSignal { Impulse, Noise };

constexpr std::int32_t goldenLength = 4096;

// Uniform in [-1, 1), exactly representable, the same on every platform.
inline std::vector<float> makeSignal(TestSignal signal, std::int32_t length = goldenLength) {
  std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
  if (signal == TestSignal::Impulse) {
    samples[0] = 1.0f;
    return samples;
  }
  std::uint32_t state = 12345;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>((state >> 8) * (1.0 / 8388608.0) - 1.0);
  }
  return samples;
}

// FNV-1a over the little-endian bytes of each sample's bit pattern.
inline std::uint32_t hashSamples(const std::vector<float>& samples) {
  std::uint32_t hash = 2166136261u;
  for (float sample : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    for (int byte = 0; byte < 4; ++byte) {
      hash ^= (bits >> (8 * byte)) & 0xFFu;
      hash *= 16777619u;
    }
  }
  return hash;
}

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

// Renders `signal` through a new instance made by `make` with Gain 0.
inline Rendered renderThrough(MakeModuleFunction make, std::int16_t vowel, float rate,
                              const std::vector<float>& signal) {
  static const std::int32_t sliceSizes[] = {1, 7, 64, 1000, 333, 0, 512, 2};
  ScriptedHost host;
  std::vector<float> in = signal;
  std::vector<float> gain(signal.size(), 0.0f);
  std::vector<float> out(signal.size(), 0.0f);
  const std::uint32_t beforeMake = _mm_getcsr();
  RecordDriver driver{make(0, 1, ScriptedHost::callback, &host)};
  driver.callerModeChanges += _mm_getcsr() != beforeMake;
  driver.setSampleRate(rate);
  driver.setBlockSize(512);
  bindPins(driver, in.data(), gain.data(), vowel, out.data());
  driver.open();
  const auto length = static_cast<std::int32_t>(signal.size());
  for (std::int32_t offset = 0, slice = 0; offset < length; ++slice) {
    std::int32_t count = sliceSizes[slice % 8];
    if (count > length - offset) count = length - offset;
    driver.process(offset, count);
    offset += count;
  }
  driver.close();
  return {out, driver.callerModeChanges};
}

struct GoldenRender {
  std::int16_t vowel;
  float sampleRate;
  TestSignal signal;
  std::uint32_t hash;
};
