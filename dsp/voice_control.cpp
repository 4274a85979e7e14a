#include "voice_control.h"

#include <cmath>
#include <limits>

#include "glide_arithmetic.h"
#include "multichannel_voice.h"
#include "vowel_filter_voice.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int sectionCount = FormantFilterBank::sectionCount;
// From this angle (a third of the rate) up to pi, a section's kept memories
// would come out of a glide up to 1/cos(w/2) times as loud (2 here, thousands
// just below pi) and ring for some 1/alpha samples: a section whose formant
// moves into that range starts afresh at the glide's end instead.
constexpr double afreshFrom = 2.0 * pi / 3.0;

double between(double value, double a, double b) {
  const double low = a < b ? a : b;
  const double high = a < b ? b : a;
  return value < low ? low : value > high ? high : value;
}

} // namespace

template <class Filter> bool VoiceControl<Filter>::usableSampleRate(double sampleRate) {
  // Not a number, infinite or beyond float's range: no float to round to.
  if (!(std::fabs(sampleRate) <= std::numeric_limits<float>::max())) return false;
  return static_cast<float>(sampleRate) > 0.0f;
}

template <class Filter>
VoiceControl<Filter>::VoiceControl(float sampleRate, const Filter& filter)
    : filter(filter), sampleRate(sampleRate) {
  for (std::int16_t v = 1; v <= lastVowel; ++v)
    for (int k = 0; k < sectionCount; ++k) {
      VowelTuning& tuning = tunings[v - 1];
      const double angle = FormantFilterBank::formantAngle(v, k, sampleRate);
      tuning.coefficients[k] = FormantFilterBank::tunedCoefficients(angle);
      tuning.angle[k] = angle;
      tuning.log[k] = angle < pi ? glideLog2(angle) : 0.0;
    }
}

template <class Filter> std::int32_t VoiceControl<Filter>::glideLength() const {
  if (!(glide > 0.0f)) return 0;
  const double samples = static_cast<double>(glide) * sampleRate / 1000.0 + 0.5;
  constexpr std::int32_t longest = std::numeric_limits<std::int32_t>::max();
  if (samples >= static_cast<double>(longest)) return longest;
  const auto whole = static_cast<std::int32_t>(samples);
  return whole > 1 ? whole : 1;
}

// Section k's ramp at the coefficients the filter has just taken, widened,
// standing still.
template <class Filter>
void VoiceControl<Filter>::holdCoefficients(int k, const FormantFilterBank::SectionCoefficients& coefficients) {
  ramp.sections[k] = {coefficients.b0, coefficients.a1, coefficients.a2, 0.0, 0.0, 0.0};
}

template <class Filter> void VoiceControl<Filter>::tuneAfresh() {
  // FormantFilterBank::tune(vowel, sampleRate), from the tuning made once.
  tunedVowel = vowel;
  for (int k = 0; k < sectionCount; ++k) {
    filter.setCoefficients(k, tunings[vowel - 1].coefficients[k]);
    holdCoefficients(k, tunings[vowel - 1].coefficients[k]);
  }
  filter.clearMemories();
  gliding = false;
}

template <class Filter> double VoiceControl<Filter>::share() const {
  if (fadeLeft == 0) return wet;
  const double u = fade.position;
  const double share = ((fade.c3 * u + fade.c2) * u + fade.c1) * u + fade.c0;
  return share < 0.0 ? 0.0 : share > 1.0 ? 1.0 : share;
}

// A cubic from the share now and its slope to `target` with slope 0, over
// `length` samples: a turn during a fade bends the envelope nowhere.
template <class Filter> void VoiceControl<Filter>::startFade(double target, std::int32_t length) {
  const double now = share();
  double slope = 0.0; // per unit of the new fade's position
  if (fadeLeft > 0) {
    const double u = fade.position;
    slope = (3.0 * fade.c3 * u + 2.0 * fade.c2) * u + fade.c1;
    slope = slope * fade.step * length;
    slope = slope < -3.0 ? -3.0 : slope > 3.0 ? 3.0 : slope;
  }
  fade.position = 0.0;
  fade.step = 1.0 / length;
  fade.c0 = now;
  fade.c1 = slope;
  fade.c2 = 3.0 * (target - now) - 2.0 * slope;
  fade.c3 = 2.0 * (now - target) + slope;
  fadeTarget = target;
  fadeLeft = length;
}

template <class Filter> void VoiceControl<Filter>::startGlide(std::int32_t length) {
  // Where each section is: on a running glide, or at tunedVowel's tuning.
  const double position = gliding ? static_cast<double>(glideDone) / glideSamples : 0.0;
  for (int k = 0; k < sectionCount; ++k) {
    SectionPath& path = paths[k];
    double nowLog = 0.0, nowAngle = 0.0, nowLevel = 0.0;
    if (gliding) {
      nowLevel = path.startLevel + (path.targetLevel - path.startLevel) * position;
      nowLog = path.startLog + (path.targetLog - path.startLog) * position;
      // Held between the ends, which glideExp2's rounding may step past: a
      // formant that stays put is at its angle exactly, and does not move.
      nowAngle = between(glideExp2(nowLog), path.startAngle, path.targetAngle);
    } else {
      nowAngle = tunings[tunedVowel - 1].angle[k];
      nowLevel = nowAngle < pi ? 1.0 : 0.0;
      nowLog = tunings[tunedVowel - 1].log[k];
    }
    const VowelTuning& target = tunings[vowel - 1];
    path.target = target.coefficients[k];
    path.startLevel = nowLevel;
    const bool moves = !(nowLevel == 1.0 && nowAngle == target.angle[k]);
    path.startsAfresh = moves && target.angle[k] >= afreshFrom && target.angle[k] < pi;
    path.targetLevel = target.angle[k] < pi && !path.startsAfresh ? 1.0 : 0.0;
    // A muted end keeps the other end's frequency: the section fades instead.
    // So does a section that starts afresh, towards 0 at its last knot.
    if (path.targetLevel > 0.0) {
      path.targetLog = target.log[k];
      path.targetAngle = target.angle[k];
    } else {
      path.targetLog = nowLog;
      path.targetAngle = nowAngle;
    }
    if (nowLevel > 0.0) {
      path.startLog = nowLog;
      path.startAngle = nowAngle;
    } else {
      path.startLog = path.targetLog;
      path.startAngle = path.targetAngle;
    }
    path.knotAngle = path.startAngle;
    // Needed only when a knot comes before the last one.
    path.knotRatio = length > glideKnotInterval
                         ? glideExp2((path.targetLog - path.startLog) * glideKnotInterval / length)
                         : 1.0;
  }
  tunedVowel = vowel;
  gliding = true;
  glideSamples = length;
  glideDone = 0;
  startKnot();
}

// The next knot's coefficients, and the steps that take the ramp from where
// it is to them by the knot's sample.
template <class Filter> void VoiceControl<Filter>::startKnot() {
  knotAt = glideSamples - glideDone > glideKnotInterval ? glideDone + glideKnotInterval : glideSamples;
  const double perSample = 1.0 / (knotAt - glideDone);
  const double position = static_cast<double>(knotAt) / glideSamples;
  for (int k = 0; k < sectionCount; ++k) {
    SectionPath& path = paths[k];
    double knot[3] = {0.0, 0.0, 0.0}; // b0, a1, a2
    if (knotAt == glideSamples) {
      if (!path.startsAfresh) {
        const FormantFilterBank::SectionCoefficients& c = path.target;
        knot[0] = c.b0, knot[1] = c.a1, knot[2] = c.a2;
      }
    } else {
      const double level = path.startLevel + (path.targetLevel - path.startLevel) * position;
      path.knotAngle *= path.knotRatio;
      // The knots' angles run from the start towards the target by the ratio,
      // past it only by rounding at the end: never near pi, since a section
      // glides upwards only to an angle below afreshFrom.
      if (level > 0.0) {
        const double w = path.knotAngle;
        const FormantFilterBank::SectionCoefficients c = FormantFilterBank::coefficientsFrom(
            static_cast<float>(glideSine(w)), static_cast<float>(glideCosine(static_cast<float>(w))));
        knot[0] = level * c.b0, knot[1] = level * c.a1, knot[2] = level * c.a2;
      }
    }
    FormantFilterBank::SectionRamp& r = ramp.sections[k];
    r.b0Step = (knot[0] - r.b0) * perSample;
    r.a1Step = (knot[1] - r.a1) * perSample;
    r.a2Step = (knot[2] - r.a2) * perSample;
    for (int c = 0; c < 3; ++c) knots[k][c] = knot[c];
  }
}

template <class Filter> void VoiceControl<Filter>::follow() {
  const bool engage = enabled && vowel != vowelOff;
  if (fresh) {
    fresh = false;
    engaged = engage;
    gliding = false;
    fadeLeft = 0;
    wet = engage ? 1.0 : 0.0;
    if (engage) tuneAfresh();
    return;
  }
  const std::int32_t length = glideLength();
  if (engage && (!engaged || vowel != tunedVowel)) {
    if (length == 0) {
      tuneAfresh();
      fadeLeft = 0;
      wet = 1.0;
    } else {
      const bool bypassed = wet == 0.0 && fadeLeft == 0;
      if (bypassed) tuneAfresh();
      else if (vowel != tunedVowel) startGlide(length);
      if (!engaged) startFade(1.0, length);
    }
  } else if (!engage && engaged) {
    if (length == 0) {
      gliding = false;
      fadeLeft = 0;
      wet = 0.0;
    } else {
      startFade(0.0, length);
    }
  }
  engaged = engage;
}

template <class Filter> void VoiceControl<Filter>::process(Input in, Output out, std::int32_t count) {
  follow();
  if (count <= 0) return;
  bool filtered = false;
  for (std::int32_t done = 0; done < count;) {
    const std::int32_t left = count - done;
    if (!gliding && fadeLeft == 0) {
      if (wet == 0.0) {
        filter.copy(in, out, done, left);
      } else {
        filter.mix(in, out, done, left);
        filtered = true;
      }
      break;
    }
    std::int32_t part = left;
    if (gliding && knotAt - glideDone < part) part = knotAt - glideDone;
    if (fadeLeft > 0 && fadeLeft < part) part = fadeLeft;
    filter.mixRamped(in, out, done, part, ramp, fadeLeft > 0 ? &fade : nullptr);
    filtered = true;
    done += part;
    if (gliding) {
      glideDone += part;
      if (glideDone == knotAt) {
        for (int k = 0; k < sectionCount; ++k) {
          FormantFilterBank::SectionRamp& r = ramp.sections[k];
          r.b0 = knots[k][0], r.a1 = knots[k][1], r.a2 = knots[k][2];
        }
        if (knotAt < glideSamples) {
          startKnot();
        } else {
          for (int k = 0; k < sectionCount; ++k) {
            filter.setCoefficients(k, paths[k].target);
            holdCoefficients(k, paths[k].target);
            // Its memories as a tune leaves them.
            if (paths[k].startsAfresh) filter.clearMemories(k);
          }
          gliding = false;
        }
      }
    }
    if (fadeLeft > 0) {
      fadeLeft -= part;
      if (fadeLeft == 0) {
        wet = fadeTarget;
        if (wet == 0.0) gliding = false; // bypassed: the filter rests until it engages afresh
      }
    }
  }
  if (filtered) filter.clearNonFiniteMemories();
}

// The voices on the DSP core: one channel, and channels side by side in lanes.
template class VoiceControl<OneBank>;
template class VoiceControl<LaneBanks>;
