// The bank's loops while its coefficients glide or its output fades: each
// coefficient moves by a fixed step every sample, an addition beside each
// section's loop-carried chain (widen y1, multiply by a1, subtract, round),
// which it does not lengthen. Built without predictive commoning, as the
// block loops are (CMakeLists.txt).

#include "formant_filter_bank.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int sectionCount = FormantFilterBank::sectionCount;

// The filtered share of a fade at its position.
double shareAt(const FormantFilterBank::Fade& fade, double position) {
  const double share = ((fade.c3 * position + fade.c2) * position + fade.c1) * position + fade.c0;
  return share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share;
}

float crossFaded(float dry, float wet, double share) {
  return static_cast<float>(static_cast<double>(dry) * (1.0 - share) + static_cast<double>(wet) * share);
}

// x1 and x2 after a block of `count` > 0 inputs: its last two raw inputs.
void storeInputMemories(FormantFilterBank& bank, const float* in, std::int32_t count) {
  for (int k = 0; k < sectionCount; ++k) {
    bank.x2[k] = count >= 2 ? in[count - 2] : bank.x1[k];
    bank.x1[k] = in[count - 1];
  }
}

struct RampedSection {
  FormantFilterBank::SectionRamp c;
  float x1, x2, y1, y2;

  float output(float x) {
    c.b0 += c.b0Step;
    c.a1 += c.a1Step;
    c.a2 += c.a2Step;
    double y = x * c.b0;
    y -= c.b0 * x2;
    y -= c.a2 * y2;
    y -= c.a1 * y1;
    const float out = static_cast<float>(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = out;
    return out;
  }
};

template <bool fading>
void mixPortable(FormantFilterBank& bank, const float* in, float* out, std::int32_t count,
                 FormantFilterBank::CoefficientRamp& ramp, FormantFilterBank::Fade* fade) {
  RampedSection sections[sectionCount];
  for (int k = 0; k < sectionCount; ++k)
    sections[k] = {ramp.sections[k], bank.x1[k], bank.x2[k], bank.y1[k], bank.y2[k]};
  storeInputMemories(bank, in, count);
  double position = fading ? fade->position : 0.0;
  float sum = 0.0f;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    sum = sections[0].output(x);
    sum = static_cast<float>(static_cast<double>(sections[1].output(x)) + sum);
    sum = static_cast<float>(static_cast<double>(sections[2].output(x)) + sum);
    const float mix = static_cast<float>(static_cast<double>(sum) / 2.0);
    if (fading) {
      position += fade->step;
      out[i] = crossFaded(x, mix, shareAt(*fade, position));
    } else {
      out[i] = mix;
    }
  }
  for (int k = 0; k < sectionCount; ++k) {
    ramp.sections[k] = sections[k].c;
    bank.y1[k] = sections[k].y1;
    bank.y2[k] = sections[k].y2;
  }
  bank.mixSum = sum;
  if (fading) fade->position = position;
}

} // namespace

void FormantFilterBank::mixBlockRampedPortable(const float* in, float* out, std::int32_t count,
                                               CoefficientRamp& ramp, Fade* fade) {
  if (count <= 0) return;
  if (fade != nullptr) mixPortable<true>(*this, in, out, count, ramp, fade);
  else mixPortable<false>(*this, in, out, count, ramp, fade);
}

#if defined(__SSE2__)

namespace {

__m128d widened(float low, float high) { return _mm_cvtps_pd(_mm_setr_ps(low, high, 0.0f, 0.0f)); }

// Sections 0 and 1 in the two lanes of one register (p), section 2 in both
// lanes of another (q), as mixBlockSse2 holds them.
template <bool fading>
void mixSse2(FormantFilterBank& bank, const float* in, float* out, std::int32_t count,
             FormantFilterBank::CoefficientRamp& ramp, FormantFilterBank::Fade* fade) {
  const FormantFilterBank::SectionRamp* r = ramp.sections;
  __m128d b0p = _mm_setr_pd(r[0].b0, r[1].b0), b0q = _mm_set1_pd(r[2].b0);
  __m128d a1p = _mm_setr_pd(r[0].a1, r[1].a1), a1q = _mm_set1_pd(r[2].a1);
  __m128d a2p = _mm_setr_pd(r[0].a2, r[1].a2), a2q = _mm_set1_pd(r[2].a2);
  const __m128d b0Stepp = _mm_setr_pd(r[0].b0Step, r[1].b0Step), b0Stepq = _mm_set1_pd(r[2].b0Step);
  const __m128d a1Stepp = _mm_setr_pd(r[0].a1Step, r[1].a1Step), a1Stepq = _mm_set1_pd(r[2].a1Step);
  const __m128d a2Stepp = _mm_setr_pd(r[0].a2Step, r[1].a2Step), a2Stepq = _mm_set1_pd(r[2].a2Step);
  __m128d y1p = widened(bank.y1[0], bank.y1[1]), y1q = widened(bank.y1[2], bank.y1[2]);
  __m128d y2p = widened(bank.y2[0], bank.y2[1]), y2q = widened(bank.y2[2], bank.y2[2]);
  const __m128 half = _mm_set_ss(0.5f);
  __m128 sum = _mm_setzero_ps();
  double position = fading ? fade->position : 0.0;

  // The inputs, widened, on the stack a chunk at a time behind x2 and x1, as
  // in mixBlockSse2: the loop reads x2 from memory and keeps registers for
  // the chains and the moving coefficients.
  constexpr std::int32_t chunkLength = 64;
  __m128d xp[2 + chunkLength], xq[2 + chunkLength];
  xp[0] = widened(bank.x2[0], bank.x2[1]);
  xp[1] = widened(bank.x1[0], bank.x1[1]);
  xq[0] = widened(bank.x2[2], bank.x2[2]);
  xq[1] = widened(bank.x1[2], bank.x1[2]);
  storeInputMemories(bank, in, count);
  for (std::int32_t start = 0; start < count; start += chunkLength) {
    const std::int32_t length = count - start < chunkLength ? count - start : chunkLength;
    for (std::int32_t j = 0; j < length; ++j) {
      const float dry = in[start + j];
      const __m128d x = _mm_cvtps_pd(_mm_set1_ps(dry));
      xp[j + 2] = x;
      xq[j + 2] = x;
      b0p = _mm_add_pd(b0p, b0Stepp);
      b0q = _mm_add_pd(b0q, b0Stepq);
      a1p = _mm_add_pd(a1p, a1Stepp);
      a1q = _mm_add_pd(a1q, a1Stepq);
      a2p = _mm_add_pd(a2p, a2Stepp);
      a2q = _mm_add_pd(a2q, a2Stepq);
      __m128d p = _mm_mul_pd(x, b0p);
      __m128d q = _mm_mul_pd(x, b0q);
      p = _mm_sub_pd(p, _mm_mul_pd(b0p, xp[j]));
      q = _mm_sub_pd(q, _mm_mul_pd(b0q, xq[j]));
      p = _mm_sub_pd(p, _mm_mul_pd(a2p, y2p));
      q = _mm_sub_pd(q, _mm_mul_pd(a2q, y2q));
      p = _mm_sub_pd(p, _mm_mul_pd(a1p, y1p));
      q = _mm_sub_pd(q, _mm_mul_pd(a1q, y1q));
      const __m128 yp = _mm_cvtpd_ps(p);
      const __m128 yq = _mm_cvtpd_ps(q);
      y2p = y1p;
      y2q = y1q;
      y1p = _mm_cvtps_pd(yp);
      y1q = _mm_cvtps_pd(yq);
      sum = _mm_add_ss(_mm_shuffle_ps(yp, yp, 1), yp);
      sum = _mm_add_ss(yq, sum);
      const float mix = _mm_cvtss_f32(_mm_mul_ss(sum, half));
      if (fading) {
        position += fade->step;
        out[start + j] = crossFaded(dry, mix, shareAt(*fade, position));
      } else {
        out[start + j] = mix;
      }
    }
    xp[0] = xp[length];
    xp[1] = xp[length + 1];
    xq[0] = xq[length];
    xq[1] = xq[length + 1];
  }

  double lanes[2];
  _mm_storeu_pd(lanes, b0p), ramp.sections[0].b0 = lanes[0], ramp.sections[1].b0 = lanes[1];
  _mm_storeu_pd(lanes, a1p), ramp.sections[0].a1 = lanes[0], ramp.sections[1].a1 = lanes[1];
  _mm_storeu_pd(lanes, a2p), ramp.sections[0].a2 = lanes[0], ramp.sections[1].a2 = lanes[1];
  ramp.sections[2].b0 = _mm_cvtsd_f64(b0q);
  ramp.sections[2].a1 = _mm_cvtsd_f64(a1q);
  ramp.sections[2].a2 = _mm_cvtsd_f64(a2q);
  float memories[4];
  _mm_storeu_ps(memories, _mm_movelh_ps(_mm_cvtpd_ps(y1p), _mm_cvtpd_ps(y2p)));
  bank.y1[0] = memories[0];
  bank.y1[1] = memories[1];
  bank.y2[0] = memories[2];
  bank.y2[1] = memories[3];
  bank.y1[2] = _mm_cvtss_f32(_mm_cvtpd_ps(y1q));
  bank.y2[2] = _mm_cvtss_f32(_mm_cvtpd_ps(y2q));
  bank.mixSum = _mm_cvtss_f32(sum);
  if (fading) fade->position = position;
}

} // namespace

void FormantFilterBank::mixBlockRampedSse2(const float* in, float* out, std::int32_t count,
                                           CoefficientRamp& ramp, Fade* fade) {
  if (count <= 0) return;
  if (fade != nullptr) mixSse2<true>(*this, in, out, count, ramp, fade);
  else mixSse2<false>(*this, in, out, count, ramp, fade);
}

#endif
