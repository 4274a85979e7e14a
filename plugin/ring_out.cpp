#include "plugin/ring_out.h"

#include <cmath>
#include <limits>

#include "dsp/formant_filter_bank.h"
#include "dsp/vowels.h"

std::uint32_t ringOutSamples(float sampleRate) {
  // The poles' radius r = sqrt(a2): r^n = quietThreshold after n samples.
  const double fall = std::log(static_cast<double>(quietThreshold));
  double longest = 0.0;
  for (std::int16_t vowel = 1; vowel <= lastVowel; ++vowel)
    for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
      const double a2 =
          FormantFilterBank::tunedCoefficients(FormantFilterBank::formantAngle(vowel, k, sampleRate)).a2;
      if (!(a2 > 0.0)) continue; // muted, or no ringing to speak of
      if (!(a2 < 1.0)) return std::numeric_limits<std::uint32_t>::max();
      const double samples = std::ceil(fall / (0.5 * std::log(a2)));
      longest = samples > longest ? samples : longest;
    }
  return longest < std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(longest)
                                                             : std::numeric_limits<std::uint32_t>::max();
}
