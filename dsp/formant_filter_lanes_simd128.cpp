// The lanes' loops with WebAssembly's 128-bit SIMD, two lanes to a register:
// the page's SIMD build (scripts/build-web, -msimd128). Browsers without
// WebAssembly SIMD load the plain build, which has the portable path alone.

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include "dsp/formant_filter_lanes_kernel.h"

namespace {

struct Simd128 {
  static constexpr int width = 2;
  using Doubles = v128_t; // two doubles
  using Floats = v128_t;  // floats in lanes 0 and 1; lanes 2 and 3 hold 0

  static Floats load(const float* from) { return wasm_v128_load64_zero(from); }
  static void store(float* to, Floats lanes) { wasm_v128_store64_lane(to, lanes, 0); }
  static Doubles load(const double* from) { return wasm_v128_load(from); }
  static void store(double* to, Doubles lanes) { wasm_v128_store(to, lanes); }
  static Doubles widen(Floats lanes) { return wasm_f64x2_promote_low_f32x4(lanes); }
  static Floats narrow(Doubles lanes) { return wasm_f32x4_demote_f64x2_zero(lanes); }
  static Doubles add(Doubles a, Doubles b) { return wasm_f64x2_add(a, b); }
  static Doubles sub(Doubles a, Doubles b) { return wasm_f64x2_sub(a, b); }
  static Doubles mul(Doubles a, Doubles b) { return wasm_f64x2_mul(a, b); }
  static Doubles broadcast(double value) { return wasm_f64x2_splat(value); }
  static Floats broadcast(float value) { return wasm_f32x4_make(value, value, 0.0f, 0.0f); }
  // Four samples of two rows to chunk[j * 2 + c], and back.
  static constexpr int transposed = 4;
  static void transposeIn(const float* const* rows, std::int32_t at, float* chunk) {
    const v128_t a = wasm_v128_load(rows[0] + at), b = wasm_v128_load(rows[1] + at);
    wasm_v128_store(chunk, wasm_i32x4_shuffle(a, b, 0, 4, 1, 5));
    wasm_v128_store(chunk + 4, wasm_i32x4_shuffle(a, b, 2, 6, 3, 7));
  }
  static void transposeOut(const float* chunk, float* const* rows, std::int32_t at) {
    const v128_t low = wasm_v128_load(chunk), high = wasm_v128_load(chunk + 4);
    wasm_v128_store(rows[0] + at, wasm_i32x4_shuffle(low, high, 0, 2, 4, 6));
    wasm_v128_store(rows[1] + at, wasm_i32x4_shuffle(low, high, 1, 3, 5, 7));
  }
  static Floats addFloats(Floats a, Floats b) { return wasm_f32x4_add(a, b); }
  static Floats mulFloats(Floats a, Floats b) { return wasm_f32x4_mul(a, b); }
};

} // namespace

void laneKernels::mixBlockSimd128(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                  int channels, std::int32_t count, float loudness, std::int32_t* lastLoud) {
  mixBlockLanes<Simd128>(lanes, in, out, channels, count, loudness, lastLoud);
}

void laneKernels::mixBlockRampedSimd128(FormantFilterLanes& lanes, const float* const* in, float* const* out,
                                        int channels, std::int32_t count, FormantFilterLanes::Ramp& ramp,
                                        FormantFilterBank::Fade* fade) {
  mixBlockRampedLanes<Simd128>(lanes, in, out, channels, count, ramp, fade);
}

#endif
