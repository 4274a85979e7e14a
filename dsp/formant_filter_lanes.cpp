#include "formant_filter_lanes.h"

#include <cmath>

#include "formant_filter_lanes_kernel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__i386__) || defined(__x86_64__)

// XCR0: the register states the operating system saves and restores across
// a thread switch (bit 1 SSE, bit 2 AVX, bits 5 to 7 AVX-512's). A processor
// may have instructions whose registers the system does not save.
std::uint64_t savedRegisterStates() {
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<std::uint64_t>(high) << 32 | low;
}

bool processorRuns(LanePath path) {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  const std::uint64_t states = savedRegisterStates();
  if ((states & 0x06u) != 0x06u) return false;
  if (path == LanePath::avx) return true;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0 && (b & bit_AVX512F) != 0 && (states & 0xE6u) == 0xE6u;
}

#endif

} // namespace

bool laneAvailable(LanePath path) {
  switch (path) {
  case LanePath::portable:
    return true;
#if defined(__SSE2__)
  case LanePath::sse2:
    return true;
#endif
#if defined(__i386__) || defined(__x86_64__)
  case LanePath::avx:
  case LanePath::avx512:
    return processorRuns(path);
#endif
#if defined(__wasm_simd128__)
  case LanePath::simd128:
    return true;
#endif
  default:
    return false;
  }
}

LanePath fastestLanePath(int channels) {
  if (channels > 4 && laneAvailable(LanePath::avx512)) return LanePath::avx512;
  if (channels > 2 && laneAvailable(LanePath::avx)) return LanePath::avx;
  if (laneAvailable(LanePath::sse2)) return LanePath::sse2;
  if (laneAvailable(LanePath::simd128)) return LanePath::simd128;
  return LanePath::portable;
}

FormantFilterBank FormantFilterLanes::lane(int c) const {
  FormantFilterBank bank;
  bank.mixSum = mixSum[c];
  for (int k = 0; k < sectionCount; ++k) {
    bank.x1[k] = x1[k][c], bank.x2[k] = x2[k][c], bank.y1[k] = y1[k][c], bank.y2[k] = y2[k][c];
    bank.b0[k] = b0[k][c], bank.b1[k] = b1[k][c], bank.b2[k] = b2[k][c], bank.a1[k] = a1[k][c], bank.a2[k] = a2[k][c];
  }
  return bank;
}

void FormantFilterLanes::setLane(int c, const FormantFilterBank& bank) {
  mixSum[c] = bank.mixSum;
  for (int k = 0; k < sectionCount; ++k) {
    x1[k][c] = bank.x1[k], x2[k][c] = bank.x2[k], y1[k][c] = bank.y1[k], y2[k][c] = bank.y2[k];
    b0[k][c] = bank.b0[k], b1[k][c] = bank.b1[k], b2[k][c] = bank.b2[k], a1[k][c] = bank.a1[k], a2[k][c] = bank.a2[k];
  }
}

void FormantFilterLanes::setCoefficients(int k, const FormantFilterBank::SectionCoefficients& coefficients) {
  for (int c = 0; c < laneCount; ++c) {
    b0[k][c] = coefficients.b0, b1[k][c] = coefficients.b1, b2[k][c] = coefficients.b2;
    a1[k][c] = coefficients.a1, a2[k][c] = coefficients.a2;
  }
}

void FormantFilterLanes::clearMemories() {
  for (int k = 0; k < sectionCount; ++k)
    for (int c = 0; c < laneCount; ++c) y2[k][c] = y1[k][c] = x2[k][c] = x1[k][c] = 0.0f;
}

void FormantFilterLanes::clearNonFiniteMemories(int channels) {
  // Lane by lane, the sum of m - m over the memories m: 0 while every one is
  // finite, NaN once one is an infinity or a NaN. Every lane at once, so that
  // the compiler takes them a register at a time.
  float sum[laneCount] = {};
  for (int k = 0; k < sectionCount; ++k)
    for (int c = 0; c < laneCount; ++c)
      sum[c] += ((x1[k][c] - x1[k][c]) + (x2[k][c] - x2[k][c])) + ((y1[k][c] - y1[k][c]) + (y2[k][c] - y2[k][c]));
  for (int c = 0; c < channels; ++c)
    if (sum[c] != sum[c])
      for (int k = 0; k < sectionCount; ++k) y2[k][c] = y1[k][c] = x2[k][c] = x1[k][c] = 0.0f;
}

void FormantFilterLanes::mixBlock(LanePath path, const float* const* in, float* const* out, int channels,
                                  std::int32_t count, float loudness, std::int32_t* lastLoud) {
  if (count <= 0) {
    for (int c = 0; c < channels; ++c) lastLoud[c] = -1;
    return;
  }
  switch (path) {
#if defined(__SSE2__)
  case LanePath::sse2:
    return laneKernels::mixBlockSse2(*this, in, out, channels, count, loudness, lastLoud);
#endif
#if defined(__i386__) || defined(__x86_64__)
  case LanePath::avx:
    return laneKernels::mixBlockAvx(*this, in, out, channels, count, loudness, lastLoud);
  case LanePath::avx512:
    return laneKernels::mixBlockAvx512(*this, in, out, channels, count, loudness, lastLoud);
#endif
#if defined(__wasm_simd128__)
  case LanePath::simd128:
    return laneKernels::mixBlockSimd128(*this, in, out, channels, count, loudness, lastLoud);
#endif
  default: // each lane through the mono bank's portable loop
    for (int c = 0; c < channels; ++c) {
      FormantFilterBank bank = lane(c);
      lastLoud[c] = bank.mixBlockPortable(in[c], out[c], count, loudness);
      setLane(c, bank);
    }
  }
}

void FormantFilterLanes::mixBlockRamped(LanePath path, const float* const* in, float* const* out, int channels,
                                        std::int32_t count, Ramp& ramp, FormantFilterBank::Fade* fade) {
  if (count <= 0) return;
  switch (path) {
#if defined(__SSE2__)
  case LanePath::sse2:
    return laneKernels::mixBlockRampedSse2(*this, in, out, channels, count, ramp, fade);
#endif
#if defined(__i386__) || defined(__x86_64__)
  case LanePath::avx:
    return laneKernels::mixBlockRampedAvx(*this, in, out, channels, count, ramp, fade);
  case LanePath::avx512:
    return laneKernels::mixBlockRampedAvx512(*this, in, out, channels, count, ramp, fade);
#endif
#if defined(__wasm_simd128__)
  case LanePath::simd128:
    return laneKernels::mixBlockRampedSimd128(*this, in, out, channels, count, ramp, fade);
#endif
  default: { // each lane through the mono bank's portable ramped loop, from the same fade
    const FormantFilterBank::Fade start = fade != nullptr ? *fade : FormantFilterBank::Fade{};
    FormantFilterBank::Fade laneFade = start;
    for (int c = 0; c < channels; ++c) {
      FormantFilterBank bank = lane(c);
      FormantFilterBank::CoefficientRamp laneRamp = ramp.lane(c);
      laneFade = start;
      bank.mixBlockRampedPortable(in[c], out[c], count, laneRamp, fade != nullptr ? &laneFade : nullptr);
      setLane(c, bank);
      ramp.setLane(c, laneRamp);
    }
    if (fade != nullptr) *fade = laneFade;
  }
  }
}

FormantFilterBank::CoefficientRamp FormantFilterLanes::Ramp::lane(int c) const {
  FormantFilterBank::CoefficientRamp ramp;
  for (int k = 0; k < sectionCount; ++k)
    ramp.sections[k] = {b0[k][c], a1[k][c], a2[k][c], b0Step[k][c], a1Step[k][c], a2Step[k][c]};
  return ramp;
}

void FormantFilterLanes::Ramp::setLane(int c, const FormantFilterBank::CoefficientRamp& ramp) {
  for (int k = 0; k < sectionCount; ++k) {
    const FormantFilterBank::SectionRamp& r = ramp.sections[k];
    b0[k][c] = r.b0, a1[k][c] = r.a1, a2[k][c] = r.a2;
    b0Step[k][c] = r.b0Step, a1Step[k][c] = r.a1Step, a2Step[k][c] = r.a2Step;
  }
}

void FormantFilterLanes::Ramp::setSection(int k, const FormantFilterBank::SectionRamp& ramp) {
  for (int c = 0; c < laneCount; ++c) {
    b0[k][c] = ramp.b0, a1[k][c] = ramp.a1, a2[k][c] = ramp.a2;
    b0Step[k][c] = ramp.b0Step, a1Step[k][c] = ramp.a1Step, a2Step[k][c] = ramp.a2Step;
  }
}
