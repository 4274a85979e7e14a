#pragma once
// The vowel filter's signal path: three band-pass sections tuned to the first
// three formants of a vowel, fed in parallel, their outputs summed and halved.
//
// Fixed to the bit: every stored value is a single-precision float, every
// expression is evaluated in double precision, and values are rounded to single
// precision exactly where a float is stored. Build with SSE2 maths and no
// contraction; never reorder the arithmetic below. tune takes its sines and
// cosines from the module's own, correctly rounded ones (sine_cosine.h).

#include <cmath>
#include <cstdint>

struct FormantFilterBank {
  static constexpr int sectionCount = 3;
  static constexpr int vowelCount = 10; // vowel numbers 1..10; 0 is "Off"
  // Formants 1..3 in Hz of vowels A, AE, E, EE, ER, I, O, OO, U, UH.
  static const float formantTable[vowelCount][sectionCount];

  // Retunes all three sections to `vowel` (1..10) at `sampleRate` and clears
  // their memories; true. Vowel 0 or outside the table, or a rate that is not
  // finite and above 0: false, and nothing changes. A section whose formant
  // cannot lie below Nyquist is muted (all coefficients +0.0).
  bool tune(std::int16_t vowel, float sampleRate);

  // One section's coefficients.
  struct SectionCoefficients {
    float b0, b1, b2, a1, a2;
  };
  // The angle in radians per sample that tune gives formant `k` (0..2) of
  // `vowel` (1..10) at `sampleRate` (finite, above 0).
  static double formantAngle(std::int16_t vowel, int k, float sampleRate);
  // tune's coefficients for a section at angle `w` (above 0): muted (all +0.0)
  // at or above pi, otherwise coefficientsFrom the correctly rounded sine of
  // `w` and cosine of `w` rounded to float.
  static SectionCoefficients tunedCoefficients(double w);
  // tune's arithmetic from a section's sine and cosine: Q = 2, each value
  // rounded to float where tune rounds it. The glide (vowel_filter_voice.h)
  // calls it with sines and cosines of its own at the angles between two vowels.
  static SectionCoefficients coefficientsFrom(float sinW, float cosW);
  // All twelve memories to +0.0, as a tune leaves them.
  void clearMemories() {
    for (int k = 0; k < sectionCount; ++k) y2[k] = y1[k] = x2[k] = x1[k] = 0.0f;
  }
  // Section k's coefficients as `c`; memories untouched.
  void setCoefficients(int k, const SectionCoefficients& c) {
    b0[k] = c.b0, b1[k] = c.b1, b2[k] = c.b2, a1[k] = c.a1, a2[k] = c.a2;
  }

  // `count` samples from `in` to `out`, bit for bit as `count` calls of
  // mixSample would give them, leaving the bank as they would; nothing for a
  // count of 0. `in` and `out` are the same buffer or do not overlap. Returns
  // the position of the last output whose magnitude exceeds `loudness`, or -1.
  // The vowel filter's processing routine calls it once per call while
  // engaged; mixSample is its definition.
  std::int32_t mixBlock(const float* in, float* out, std::int32_t count, float loudness) {
#if defined(__SSE2__)
    return mixBlockSse2(in, out, count, loudness);
#elif defined(__wasm_simd128__)
    return mixBlockSimd128(in, out, count, loudness);
#else
    return mixBlockPortable(in, out, count, loudness);
#endif
  }
  // mixBlock's implementations, chosen at build time: plain C++, SSE2 with
  // two sections to a register (tested against mixSample), and WebAssembly's
  // SIMD likewise (the page's SIMD build, held to the golden renders and to
  // the plain build's bits in tests/web).
  std::int32_t mixBlockPortable(const float* in, float* out, std::int32_t count, float loudness);
#if defined(__SSE2__)
  std::int32_t mixBlockSse2(const float* in, float* out, std::int32_t count, float loudness);
#endif
#if defined(__wasm_simd128__)
  std::int32_t mixBlockSimd128(const float* in, float* out, std::int32_t count, float loudness);
#endif

  // A glide's coefficients, as doubles, and what each gains per sample. b1
  // is 0 and b2 is -b0 in every tuning (and every coefficient the voice
  // ramps between), so a ramp holds b0, a1 and a2 alone.
  struct SectionRamp {
    double b0, a1, a2;
    double b0Step, a1Step, a2Step;
  };
  struct CoefficientRamp {
    SectionRamp sections[sectionCount];
  };
  // A cross-fade between the input (dry) and the bank's output (wet): the wet
  // share is a cubic in the fade's position u, ((c3*u + c2)*u + c1)*u + c0,
  // held within [0, 1]. The voice chooses the cubic (a fresh fade is
  // u*u*(3 - 2*u), which starts and ends without a bend in the envelope).
  struct Fade {
    double position; // u: 0 where the fade starts, 1 where it ends
    double step;     // what u gains per sample
    double c0, c1, c2, c3;
  };

  // `count` samples from `in` to `out` (the same buffer, or apart) through the
  // sections with `ramp`'s coefficients: each sample first adds every step to
  // its coefficient, then computes each section's
  //   y = ((x*b0 - b0*x2) - a2*y2) - a1*y1
  // in double precision (y1 last: the loop-carried chain is one
  // multiplication and one subtraction long), rounds it to float and sums and
  // halves as mixSample does. With a fade (not null), each sample then
  // advances the fade's position and writes dry * (1 - share) + wet * share,
  // rounded to float. Leaves ramp, fade and memories as after the last sample
  // (x1 and x2 the last raw inputs, as mixBlock leaves them); mixSum is the
  // last wet sum. Nothing for a count of 0 or below. The voice calls it while
  // a glide or a fade runs.
  void mixBlockRamped(const float* in, float* out, std::int32_t count, CoefficientRamp& ramp, Fade* fade) {
#if defined(__SSE2__)
    mixBlockRampedSse2(in, out, count, ramp, fade);
#else
    mixBlockRampedPortable(in, out, count, ramp, fade);
#endif
  }
  // Its implementations, chosen at build time, each tested against the other.
  void mixBlockRampedPortable(const float* in, float* out, std::int32_t count, CoefficientRamp& ramp, Fade* fade);
#if defined(__SSE2__)
  void mixBlockRampedSse2(const float* in, float* out, std::int32_t count, CoefficientRamp& ramp, Fade* fade);
#endif

  // One sample through sections 0, 1, 2; half their rounded sum.
  float mixSample(float x) {
    mixSum = filterSample(0, x);
    mixSum = static_cast<float>(static_cast<double>(filterSample(1, x)) + mixSum);
    mixSum = static_cast<float>(static_cast<double>(filterSample(2, x)) + mixSum);
    return static_cast<float>(static_cast<double>(mixSum) / 2.0);
  }

  // Section k's output for x; advances its memories. Only mixSample calls it.
  float filterSample(int k, float x) {
    double y = static_cast<double>(x) * b0[k];
    y += static_cast<double>(b1[k]) * x1[k];
    y += static_cast<double>(b2[k]) * x2[k];
    y -= static_cast<double>(a1[k]) * y1[k];
    y -= static_cast<double>(a2[k]) * y2[k];
    const float out = static_cast<float>(y);
    x2[k] = x1[k];
    x1[k] = x;
    y2[k] = y1[k];
    y1[k] = out;
    return out;
  }

  // Clears all twelve memories if any is not finite, so that one NaN or
  // infinity in the input does not silence the bank for good. The caller runs
  // it once per processing call, after the samples.
  void clearNonFiniteMemories();

  float mixSum = 0;               // rounded running sum of the current sample's section outputs
  float x1[sectionCount] = {};    // previous input
  float x2[sectionCount] = {};    // input before x1
  float y1[sectionCount] = {};    // previous output
  float y2[sectionCount] = {};    // output before y1
  float b0[sectionCount] = {};    // Q*alpha / (1 + alpha)
  float b1[sectionCount] = {};    // 0 / (1 + alpha)
  float b2[sectionCount] = {};    // -Q*alpha / (1 + alpha) = -b0
  float a1[sectionCount] = {};    // -2*cos(w) / (1 + alpha)
  float a2[sectionCount] = {};    // (1 - alpha) / (1 + alpha)
  // where w = 6.28f * F / sampleRate, alpha = sin(w) / (2 * Q), Q = 2
};
