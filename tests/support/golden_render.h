#pragma once
// Golden renders: a fixed signal through a fresh filter for one vowel and
// sample rate with Gain 0, processed in slices of varied sizes and offsets,
// hashed over the output's bit patterns. The same renders run through the DSP
// core, through the module in-process and as the DLL under wine
// (module_render.h), and through the LV2 plugin; reference_model.py made the
// table from an independent model of the filter.

#include <cstdint>
#include <cstring>
#include <vector>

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

// The call sizes in turn that a golden render is processed in, 0 included.
inline constexpr std::int32_t goldenSliceSizes[] = {1, 7, 64, 1000, 333, 0, 512, 2};

struct GoldenRender {
  std::int16_t vowel;
  float sampleRate;
  TestSignal signal;
  std::uint32_t hash;
};
