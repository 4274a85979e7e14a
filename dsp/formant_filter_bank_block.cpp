// The bank's block loops: mixSample's arithmetic over a whole block, with the
// memories held in registers instead of the bank's fields, whose store and
// reload would otherwise lie on every section's loop-carried chain (widen y1,
// multiply by a1, two subtractions, round). Built without predictive
// commoning (CMakeLists.txt): it would carry x1 and x2 of the SSE2 loop in
// registers again, and 32-bit x86, with eight, would then spill y1 instead.

#include "formant_filter_bank.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One section over a block: its coefficients widened to double (each exactly
// a float), its memories floats, advanced as filterSample advances them. The
// memories stay floats so that the rounding of each output to float lies in
// their type: held as doubles, the output's rounding becomes a narrowing and
// widening pair, (double)(float)y, and GCC 12's vectorizer at -O3 was seen to
// carry the unrounded y into the next sample instead, an ulp off.
struct BlockSection {
  double b0, b1, b2, a1, a2;
  float x1, x2, y1, y2;

  float output(float x) {
    double y = x * b0;
    y += b1 * x1;
    y += b2 * x2;
    y -= a1 * y1;
    y -= a2 * y2;
    const float out = static_cast<float>(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = out;
    return out;
  }
};

// x1 and x2 after a block of `count` > 0 inputs: its last two raw inputs, so
// that a signalling NaN keeps its bits there as mixSample keeps them. Called
// before the block's loop, while no output has been written over them.
void storeInputMemories(FormantFilterBank& bank, const float* in, std::int32_t count) {
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
    bank.x2[k] = count >= 2 ? in[count - 2] : bank.x1[k];
    bank.x1[k] = in[count - 1];
  }
}

} // namespace

std::int32_t FormantFilterBank::mixBlockPortable(const float* in, float* out, std::int32_t count,
                                                 float loudness) {
  if (count <= 0) return -1;
  BlockSection sections[sectionCount];
  for (int k = 0; k < sectionCount; ++k)
    sections[k] = {b0[k], b1[k], b2[k], a1[k], a2[k], x1[k], x2[k], y1[k], y2[k]};
  storeInputMemories(*this, in, count);

  float sum = 0.0f;
  std::int32_t lastLoud = -1;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    sum = sections[0].output(x);
    sum = static_cast<float>(static_cast<double>(sections[1].output(x)) + sum);
    sum = static_cast<float>(static_cast<double>(sections[2].output(x)) + sum);
    const float mix = static_cast<float>(static_cast<double>(sum) / 2.0);
    out[i] = mix;
    lastLoud = std::fabs(mix) > loudness ? i : lastLoud;
  }
  for (int k = 0; k < sectionCount; ++k) {
    y1[k] = sections[k].y1;
    y2[k] = sections[k].y2;
  }
  mixSum = sum;
  return lastLoud;
}

#if defined(__SSE2__)

namespace {

// Two float values as the two double lanes of a register (exact).
__m128d widened(float low, float high) { return _mm_cvtps_pd(_mm_setr_ps(low, high, 0.0f, 0.0f)); }

} // namespace

std::int32_t FormantFilterBank::mixBlockSse2(const float* in, float* out, std::int32_t count,
                                             float loudness) {
  if (count <= 0) return -1;
  // Sections 0 and 1 side by side in the two lanes of a register (p),
  // section 2 in both lanes of another (q): one packed operation does the
  // work of two scalar ones, and the two chains left fit with their
  // temporaries into eight registers.
  const __m128d b0p = widened(b0[0], b0[1]), b0q = widened(b0[2], b0[2]);
  const __m128d b1p = widened(b1[0], b1[1]), b1q = widened(b1[2], b1[2]);
  const __m128d b2p = widened(b2[0], b2[1]), b2q = widened(b2[2], b2[2]);
  const __m128d a1p = widened(a1[0], a1[1]), a1q = widened(a1[2], a1[2]);
  const __m128d a2p = widened(a2[0], a2[1]), a2q = widened(a2[2], a2[2]);
  __m128d y1p = widened(y1[0], y1[1]), y1q = widened(y1[2], y1[2]);
  __m128d y2p = widened(y2[0], y2[1]), y2q = widened(y2[2], y2[2]);
  const __m128 half = _mm_set_ss(0.5f);
  const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 loudnessLane = _mm_set_ss(loudness);
  __m128 sum = _mm_setzero_ps();
  std::int32_t lastLoud = -1;

  // The inputs, widened, on the stack a chunk at a time behind x2 and x1: the
  // loop reads its x1 and x2 from memory and keeps registers for the chains.
  constexpr std::int32_t chunkLength = 64;
  __m128d xp[2 + chunkLength], xq[2 + chunkLength];
  xp[0] = widened(x2[0], x2[1]);
  xp[1] = widened(x1[0], x1[1]);
  xq[0] = widened(x2[2], x2[2]);
  xq[1] = widened(x1[2], x1[2]);
  storeInputMemories(*this, in, count);
  for (std::int32_t start = 0; start < count; start += chunkLength) {
    const std::int32_t length = count - start < chunkLength ? count - start : chunkLength;
    for (std::int32_t j = 0; j < length; ++j) {
      const __m128d x = _mm_cvtps_pd(_mm_set1_ps(in[start + j]));
      xp[j + 2] = x;
      xq[j + 2] = x;
      __m128d p = _mm_mul_pd(x, b0p);
      __m128d q = _mm_mul_pd(x, b0q);
      p = _mm_add_pd(p, _mm_mul_pd(b1p, xp[j + 1]));
      q = _mm_add_pd(q, _mm_mul_pd(b1q, xq[j + 1]));
      p = _mm_add_pd(p, _mm_mul_pd(b2p, xp[j]));
      q = _mm_add_pd(q, _mm_mul_pd(b2q, xq[j]));
      p = _mm_sub_pd(p, _mm_mul_pd(a1p, y1p));
      q = _mm_sub_pd(q, _mm_mul_pd(a1q, y1q));
      p = _mm_sub_pd(p, _mm_mul_pd(a2p, y2p));
      q = _mm_sub_pd(q, _mm_mul_pd(a2q, y2q));
      const __m128 yp = _mm_cvtpd_ps(p); // sections 0 and 1, rounded
      const __m128 yq = _mm_cvtpd_ps(q); // section 2, rounded
      y2p = y1p;
      y2q = y1q;
      y1p = _mm_cvtps_pd(yp);
      y1q = _mm_cvtps_pd(yq);
      // Float additions and halving: a sum or half of two floats, rounded once
      // to float, is the same whether formed in float or in double (a double
      // holds it to more than twice a float's precision).
      sum = _mm_add_ss(_mm_shuffle_ps(yp, yp, 1), yp);
      sum = _mm_add_ss(yq, sum);
      const __m128 mix = _mm_mul_ss(sum, half);
      _mm_store_ss(out + start + j, mix);
      lastLoud =
          _mm_ucomigt_ss(_mm_and_ps(mix, magnitudeMask), loudnessLane) ? start + j : lastLoud;
    }
    xp[0] = xp[length];
    xp[1] = xp[length + 1];
    xq[0] = xq[length];
    xq[1] = xq[length + 1];
  }

  float lanes[4];
  _mm_storeu_ps(lanes, _mm_movelh_ps(_mm_cvtpd_ps(y1p), _mm_cvtpd_ps(y2p)));
  y1[0] = lanes[0];
  y1[1] = lanes[1];
  y2[0] = lanes[2];
  y2[1] = lanes[3];
  y1[2] = _mm_cvtss_f32(_mm_cvtpd_ps(y1q));
  y2[2] = _mm_cvtss_f32(_mm_cvtpd_ps(y2q));
  mixSum = _mm_cvtss_f32(sum);
  return lastLoud;
}

#endif

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

namespace {

// Two float values as the two double lanes of a register (exact).
v128_t widenedPair(float low, float high) {
  return wasm_f64x2_promote_low_f32x4(wasm_f32x4_make(low, high, 0.0f, 0.0f));
}

} // namespace

std::int32_t FormantFilterBank::mixBlockSimd128(const float* in, float* out, std::int32_t count,
                                                float loudness) {
  if (count <= 0) return -1;
  // The SSE2 loop's layout (sections 0 and 1 in the lanes of p, section 2 in
  // q), in two passes over a chunk of the block: first each sample's input
  // side, x*b0 + b1*x1 + b2*x2, which no output feeds, then the chains, which
  // subtract a1*y1 and a2*y2 from it in mixSample's order. The first pass
  // reads the whole chunk before the second writes it, so `out` may be `in`.
  const v128_t b0p = widenedPair(b0[0], b0[1]), b0q = widenedPair(b0[2], b0[2]);
  const v128_t b1p = widenedPair(b1[0], b1[1]), b1q = widenedPair(b1[2], b1[2]);
  const v128_t b2p = widenedPair(b2[0], b2[1]), b2q = widenedPair(b2[2], b2[2]);
  const v128_t a1p = widenedPair(a1[0], a1[1]), a1q = widenedPair(a1[2], a1[2]);
  const v128_t a2p = widenedPair(a2[0], a2[1]), a2q = widenedPair(a2[2], a2[2]);
  v128_t y1p = widenedPair(y1[0], y1[1]), y1q = widenedPair(y1[2], y1[2]);
  v128_t y2p = widenedPair(y2[0], y2[1]), y2q = widenedPair(y2[2], y2[2]);
  v128_t x1p = widenedPair(x1[0], x1[1]), x1q = widenedPair(x1[2], x1[2]);
  v128_t x2p = widenedPair(x2[0], x2[1]), x2q = widenedPair(x2[2], x2[2]);
  storeInputMemories(*this, in, count);
  v128_t sum = wasm_f32x4_splat(0.0f);
  const v128_t half = wasm_f32x4_splat(0.5f);
  std::int32_t lastLoud = -1;
  constexpr std::int32_t chunkLength = 64;
  v128_t up[chunkLength], uq[chunkLength];
  for (std::int32_t start = 0; start < count; start += chunkLength) {
    const std::int32_t length = count - start < chunkLength ? count - start : chunkLength;
    for (std::int32_t j = 0; j < length; ++j) {
      const v128_t x = wasm_f64x2_promote_low_f32x4(wasm_v128_load32_splat(in + start + j));
      up[j] = wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(x, b0p), wasm_f64x2_mul(b1p, x1p)), wasm_f64x2_mul(b2p, x2p));
      uq[j] = wasm_f64x2_add(wasm_f64x2_add(wasm_f64x2_mul(x, b0q), wasm_f64x2_mul(b1q, x1q)), wasm_f64x2_mul(b2q, x2q));
      x2p = x1p, x2q = x1q;
      x1p = x, x1q = x;
    }
    for (std::int32_t j = 0; j < length; ++j) {
      v128_t p = wasm_f64x2_sub(up[j], wasm_f64x2_mul(a1p, y1p));
      v128_t q = wasm_f64x2_sub(uq[j], wasm_f64x2_mul(a1q, y1q));
      p = wasm_f64x2_sub(p, wasm_f64x2_mul(a2p, y2p));
      q = wasm_f64x2_sub(q, wasm_f64x2_mul(a2q, y2q));
      const v128_t yp = wasm_f32x4_demote_f64x2_zero(p);
      const v128_t yq = wasm_f32x4_demote_f64x2_zero(q);
      y2p = y1p, y2q = y1q;
      y1p = wasm_f64x2_promote_low_f32x4(yp), y1q = wasm_f64x2_promote_low_f32x4(yq);
      sum = wasm_f32x4_add(wasm_i32x4_shuffle(yp, yp, 1, 1, 1, 1), yp);
      sum = wasm_f32x4_add(yq, sum);
      const v128_t mix = wasm_f32x4_mul(sum, half);
      wasm_v128_store32_lane(out + start + j, mix, 0);
      lastLoud = std::fabs(wasm_f32x4_extract_lane(mix, 0)) > loudness ? start + j : lastLoud;
    }
  }
  const v128_t memories = wasm_f32x4_demote_f64x2_zero(y1p), before = wasm_f32x4_demote_f64x2_zero(y2p);
  y1[0] = wasm_f32x4_extract_lane(memories, 0), y1[1] = wasm_f32x4_extract_lane(memories, 1);
  y2[0] = wasm_f32x4_extract_lane(before, 0), y2[1] = wasm_f32x4_extract_lane(before, 1);
  y1[2] = wasm_f32x4_extract_lane(wasm_f32x4_demote_f64x2_zero(y1q), 0);
  y2[2] = wasm_f32x4_extract_lane(wasm_f32x4_demote_f64x2_zero(y2q), 0);
  mixSum = wasm_f32x4_extract_lane(sum, 0);
  return lastLoud;
}

#endif
