// The lanes' loops with AVX, four lanes to a register. Built with -mavx
// (CMakeLists.txt) and run only where laneAvailable finds AVX.

#if defined(__i386__) || defined(__x86_64__)
#if !defined(__AVX__)
#error "this file is built with -mavx"
#endif

#include <immintrin.h>

#include "dsp/formant_filter_lanes_kernel.h"

namespace {

struct Avx {
  static constexpr int width = 4;
  using Doubles = __m256d;
  using Floats = __m128;

  static Floats load(const float* from) { return _mm_loadu_ps(from); }
  static void store(float* to, Floats lanes) { _mm_storeu_ps(to, lanes); }
  static Doubles load(const double* from) { return _mm256_loadu_pd(from); }
  static void store(double* to, Doubles lanes) { _mm256_storeu_pd(to, lanes); }
  static Doubles widen(Floats lanes) { return _mm256_cvtps_pd(lanes); }
  static Floats narrow(Doubles lanes) { return _mm256_cvtpd_ps(lanes); }
  static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
  static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
  static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
  static Doubles broadcast(double value) { return _mm256_set1_pd(value); }
  static Floats broadcast(float value) { return _mm_set1_ps(value); }
  // Four samples of four rows to chunk[j * 4 + c], and back.
  static constexpr int transposed = 4;
  static void transposeIn(const float* const* rows, std::int32_t at, float* chunk) {
    __m128 r0 = _mm_loadu_ps(rows[0] + at), r1 = _mm_loadu_ps(rows[1] + at), r2 = _mm_loadu_ps(rows[2] + at),
           r3 = _mm_loadu_ps(rows[3] + at);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(chunk, r0), _mm_storeu_ps(chunk + 4, r1), _mm_storeu_ps(chunk + 8, r2), _mm_storeu_ps(chunk + 12, r3);
  }
  static void transposeOut(const float* chunk, float* const* rows, std::int32_t at) {
    __m128 r0 = _mm_loadu_ps(chunk), r1 = _mm_loadu_ps(chunk + 4), r2 = _mm_loadu_ps(chunk + 8),
           r3 = _mm_loadu_ps(chunk + 12);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    _mm_storeu_ps(rows[0] + at, r0), _mm_storeu_ps(rows[1] + at, r1), _mm_storeu_ps(rows[2] + at, r2);
    _mm_storeu_ps(rows[3] + at, r3);
  }
  static Floats addFloats(Floats a, Floats b) { return _mm_add_ps(a, b); }
  static Floats mulFloats(Floats a, Floats b) { return _mm_mul_ps(a, b); }
};

} // namespace

void laneKernels::mixBlockAvx(FormantFilterLanes& lanes, const float* const* in, float* const* out, int channels,
                              std::int32_t count, float loudness, std::int32_t* lastLoud) {
  mixBlockLanes<Avx>(lanes, in, out, channels, count, loudness, lastLoud);
}

void laneKernels::mixBlockRampedAvx(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                    int channels, std::int32_t count, FormantFilterLanes::Ramp& ramp,
                                    FormantFilterBank::Fade* fade) {
  mixBlockRampedLanes<Avx>(lanes, in, out, channels, count, ramp, fade);
}

#endif
