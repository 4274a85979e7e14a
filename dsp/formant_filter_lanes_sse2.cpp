// The lanes' loops with SSE2, two lanes to a register: the baseline of
// x86-64, and on 32-bit x86 where the project builds with -msse2.

#if defined(__SSE2__)

#include <emmintrin.h>

#include "dsp/formant_filter_lanes_kernel.h"

namespace {

struct Sse2 {
  static constexpr int width = 2;
  using Doubles = __m128d;
  using Floats = __m128; // lanes 0 and 1; lanes 2 and 3 hold 0

  static Floats load(const float* from) {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)));
  }
  static void store(float* to, Floats lanes) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_castps_si128(lanes));
  }
  static Doubles load(const double* from) { return _mm_loadu_pd(from); }
  static void store(double* to, Doubles lanes) { _mm_storeu_pd(to, lanes); }
  static Doubles widen(Floats lanes) { return _mm_cvtps_pd(lanes); }
  static Floats narrow(Doubles lanes) { return _mm_cvtpd_ps(lanes); }
  static Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
  static Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
  static Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
  static Doubles broadcast(double value) { return _mm_set1_pd(value); }
  static Floats broadcast(float value) { return _mm_setr_ps(value, value, 0.0f, 0.0f); }
  // Four samples of two rows to chunk[j * 2 + c], and back.
  static constexpr int transposed = 4;
  static void transposeIn(const float* const* rows, std::int32_t at, float* chunk) {
    const __m128 a = _mm_loadu_ps(rows[0] + at), b = _mm_loadu_ps(rows[1] + at);
    _mm_storeu_ps(chunk, _mm_unpacklo_ps(a, b));
    _mm_storeu_ps(chunk + 4, _mm_unpackhi_ps(a, b));
  }
  static void transposeOut(const float* chunk, float* const* rows, std::int32_t at) {
    const __m128 low = _mm_loadu_ps(chunk), high = _mm_loadu_ps(chunk + 4);
    _mm_storeu_ps(rows[0] + at, _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm_storeu_ps(rows[1] + at, _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static Floats addFloats(Floats a, Floats b) { return _mm_add_ps(a, b); }
  static Floats mulFloats(Floats a, Floats b) { return _mm_mul_ps(a, b); }
};

} // namespace

void laneKernels::mixBlockSse2(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                               std::int32_t count, float loudness, std::int32_t* lastLoud) {
  mixBlockLanes<Sse2>(lanes, in, out, channels, count, loudness, lastLoud);
}

void laneKernels::mixBlockRampedSse2(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                     int channels, std::int32_t count, FormantFilterLanes::Ramp& ramp,
                                     FormantFilterBank::Fade* fade) {
  mixBlockRampedLanes<Sse2>(lanes, in, out, channels, count, ramp, fade);
}

#endif
