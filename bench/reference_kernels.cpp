#include "reference_kernels.h"

#include "dsp/formant_filter_bank.h"

void runFloorSection(BandPassSection& section, const float* in, float* out, std::int32_t count) {
  const double b0 = section.b0, b1 = section.b1, b2 = section.b2, a1 = section.a1, a2 = section.a2;
  float x1 = section.x1, x2 = section.x2, y1 = section.y1, y2 = section.y2;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    double y = static_cast<double>(x) * b0;
    y += b1 * x1;
    y += b2 * x2;
    y -= a1 * y1;
    y -= a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = static_cast<float>(y);
    out[i] = y1;
  }
  section.x1 = x1;
  section.x2 = x2;
  section.y1 = y1;
  section.y2 = y2;
}

void PlainFloatBank::process(const float* in, float* out, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    float sum = 0.0f;
    for (BandPassSection& s : sections) {
      const float y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
      s.x2 = s.x1;
      s.x1 = x;
      s.y2 = s.y1;
      s.y1 = y;
      sum += y;
    }
    out[i] = 0.5f * sum;
  }
}

std::vector<float> benchmarkNoise(std::int32_t length) {
  std::vector<float> samples(static_cast<std::size_t>(length));
  std::uint32_t state = 12345;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>((state >> 8) * (1.0 / 8388608.0) - 1.0);
  }
  return samples;
}

void floorKernel(benchmark::State& state, std::int16_t vowel, float sampleRate) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank tuned;
  tuned.tune(vowel, sampleRate);
  BandPassSection section;
  section.b0 = tuned.b0[0];
  section.b1 = tuned.b1[0];
  section.b2 = tuned.b2[0];
  section.a1 = tuned.a1[0];
  section.a2 = tuned.a2[0];
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    runFloorSection(section, in.data(), out.data(), blockSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}
