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
