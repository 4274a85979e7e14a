// The bank's loop while its coefficients glide or its output fades: mixSample's
// arithmetic with coefficients that move by a fixed step every sample. The
// steps are additions beside each section's loop-carried chain (widen y1,
// multiply by a1, two subtractions, round), which they do not lengthen.

#include "formant_filter_bank.h"

namespace {

struct RampedSection {
  FormantFilterBank::SectionRamp c;
  float x1, x2, y1, y2;

  float output(float x) {
    c.b0 += c.b0Step;
    c.b1 += c.b1Step;
    c.b2 += c.b2Step;
    c.a1 += c.a1Step;
    c.a2 += c.a2Step;
    double y = x * c.b0;
    y += c.b1 * x1;
    y += c.b2 * x2;
    y -= c.a1 * y1;
    y -= c.a2 * y2;
    const float out = static_cast<float>(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = out;
    return out;
  }
};

template <bool fading>
void mixRamped(FormantFilterBank& bank, const float* in, float* out, std::int32_t count,
               FormantFilterBank::CoefficientRamp& ramp, FormantFilterBank::Fade* fade) {
  if (count <= 0) return;
  constexpr int sectionCount = FormantFilterBank::sectionCount;
  RampedSection sections[sectionCount];
  for (int k = 0; k < sectionCount; ++k)
    sections[k] = {ramp.sections[k], bank.x1[k], bank.x2[k], bank.y1[k], bank.y2[k]};
  double position = fading ? fade->position : 0.0;
  const FormantFilterBank::Fade shape = fading ? *fade : FormantFilterBank::Fade{};
  float sum = 0.0f;
  for (std::int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    sum = sections[0].output(x);
    sum = static_cast<float>(static_cast<double>(sections[1].output(x)) + sum);
    sum = static_cast<float>(static_cast<double>(sections[2].output(x)) + sum);
    const float mix = static_cast<float>(static_cast<double>(sum) / 2.0);
    if (fading) {
      position += shape.step;
      double share = ((shape.c3 * position + shape.c2) * position + shape.c1) * position + shape.c0;
      share = share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share;
      out[i] = static_cast<float>(static_cast<double>(x) * (1.0 - share) + static_cast<double>(mix) * share);
    } else {
      out[i] = mix;
    }
  }
  for (int k = 0; k < sectionCount; ++k) {
    ramp.sections[k] = sections[k].c;
    bank.x1[k] = sections[k].x1;
    bank.x2[k] = sections[k].x2;
    bank.y1[k] = sections[k].y1;
    bank.y2[k] = sections[k].y2;
  }
  bank.mixSum = sum;
  if (fading) fade->position = position;
}

} // namespace

void FormantFilterBank::mixBlockRamped(const float* in, float* out, std::int32_t count, CoefficientRamp& ramp) {
  mixRamped<false>(*this, in, out, count, ramp, nullptr);
}

void FormantFilterBank::mixBlockRampedFading(const float* in, float* out, std::int32_t count,
                                             CoefficientRamp& ramp, Fade& fade) {
  mixRamped<true>(*this, in, out, count, ramp, &fade);
}
