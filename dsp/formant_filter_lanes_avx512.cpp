// The lanes' loops with AVX-512, eight lanes to a register. Built with
// -mavx512f (CMakeLists.txt) and run only where laneAvailable finds AVX-512.

#if defined(__i386__) || defined(__x86_64__)
#if !defined(__AVX512F__)
#error "this file is built with -mavx512f"
#endif

// GCC 12 takes the undefined lanes that its own AVX-512 conversions start
// from (_mm256_undefined_ps) for uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "dsp/formant_filter_lanes_kernel.h"

namespace {

struct Avx512 {
  static constexpr int width = 8;
  using Doubles = __m512d;
  using Floats = __m256;

  static Floats load(const float* from) { return _mm256_loadu_ps(from); }
  static void store(float* to, Floats lanes) { _mm256_storeu_ps(to, lanes); }
  static Doubles load(const double* from) { return _mm512_loadu_pd(from); }
  static void store(double* to, Doubles lanes) { _mm512_storeu_pd(to, lanes); }
  static Doubles widen(Floats lanes) { return _mm512_cvtps_pd(lanes); }
  static Floats narrow(Doubles lanes) { return _mm512_cvtpd_ps(lanes); }
  static Doubles add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
  static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
  static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
  static Doubles broadcast(double value) { return _mm512_set1_pd(value); }
  static Floats broadcast(float value) { return _mm256_set1_ps(value); }
  // Eight samples of eight rows to chunk[j * 8 + c], and back: an 8 by 8
  // transpose in three rounds of shuffles.
  static void transpose(__m256 (&r)[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm256_unpacklo_ps(r[2 * i], r[2 * i + 1]);
      t[2 * i + 1] = _mm256_unpackhi_ps(r[2 * i], r[2 * i + 1]);
    }
    for (int i = 0; i < 2; ++i) {
      u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(1, 0, 1, 0));
      u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], _MM_SHUFFLE(3, 2, 3, 2));
      u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(1, 0, 1, 0));
      u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
      r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
      r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
  }
  static constexpr int transposed = 8;
  static void transposeIn(const float* const* rows, std::int32_t at, float* chunk) {
    __m256 r[8];
    for (int c = 0; c < 8; ++c) r[c] = _mm256_loadu_ps(rows[c] + at);
    transpose(r);
    for (int j = 0; j < 8; ++j) _mm256_storeu_ps(chunk + 8 * j, r[j]);
  }
  static void transposeOut(const float* chunk, float* const* rows, std::int32_t at) {
    __m256 r[8];
    for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(chunk + 8 * j);
    transpose(r);
    for (int c = 0; c < 8; ++c) _mm256_storeu_ps(rows[c] + at, r[c]);
  }
  static Floats addFloats(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static Floats mulFloats(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
};

} // namespace

void laneKernels::mixBlockAvx512(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                 int channels, std::int32_t count, float loudness, std::int32_t* lastLoud) {
  mixBlockLanes<Avx512>(lanes, in, out, channels, count, loudness, lastLoud);
}

void laneKernels::mixBlockRampedAvx512(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                       int channels, std::int32_t count, FormantFilterLanes::Ramp& ramp,
                                       FormantFilterBank::Fade* fade) {
  mixBlockRampedLanes<Avx512>(lanes, in, out, channels, count, ramp, fade);
}

#endif
