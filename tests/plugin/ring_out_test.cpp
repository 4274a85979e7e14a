// How long the filter rings on: after an impulse, or a full-scale tone at
// any of a vowel's formants, every vowel's output falls to the quiet
// threshold within ringOutSamples, at usual rates and at rates that put a
// formant just below Nyquist; and the slowest comes near it, so that a host
// waiting that long waits no longer than it must.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/formant_filter_bank.h"
#include "dsp/vowel_filter_voice.h"
#include "dsp/vowels.h"
#include "plugin/ring_out.h"

namespace {

// The samples after `input` ends until the voice on `vowel` is quiet for
// good (the last loud one's offset plus 1), looking `horizon` samples on.
std::int64_t ringOut(float rate, std::int16_t vowel, const std::vector<float>& input, std::int64_t horizon) {
  VowelFilterVoice voice(rate);
  voice.setVowel(vowel);
  std::vector<float> signal = input;
  signal.resize(input.size() + static_cast<std::size_t>(horizon), 0.0f);
  std::vector<float> out(signal.size());
  voice.process(signal.data(), out.data(), static_cast<std::int32_t>(signal.size()));
  std::int64_t quietFrom = 0;
  for (std::size_t i = input.size(); i < out.size(); ++i)
    if (std::fabs(out[i]) > quietThreshold) quietFrom = static_cast<std::int64_t>(i - input.size()) + 1;
  return quietFrom;
}

TEST(RingOut, EveryVowelFallsQuietWithinItAndTheSlowestNearIt) {
  for (const float rate : {7000.0f, 8000.0f, 11025.0f, 44100.0f, 96000.0f, 192000.0f}) {
    SCOPED_TRACE(::testing::Message() << rate << " Hz");
    const std::int64_t limit = ringOutSamples(rate);
    std::int64_t slowest = 0;
    for (std::int16_t vowel = 1; vowel <= lastVowel; ++vowel) {
      std::vector<std::vector<float>> inputs = {{1.0f}};
      // A full-scale cosine at each section's own angle, long enough for the
      // slowest to ring up fully.
      for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
        const double angle = FormantFilterBank::formantAngle(vowel, k, rate);
        std::vector<float> tone(16384);
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<float>(std::cos(angle * static_cast<double>(i)));
        inputs.push_back(tone);
      }
      for (const std::vector<float>& input : inputs) {
        const std::int64_t heard = ringOut(rate, vowel, input, limit + 1000);
        EXPECT_LE(heard, limit) << "vowel " << vowel << ", input of " << input.size() << " samples";
        slowest = heard > slowest ? heard : slowest;
      }
    }
    EXPECT_GT(slowest, limit / 2) << "the slowest ring-out is far shorter than the tail";
  }
}

TEST(RingOut, IsEndlessWhereASectionsPolesReachTheUnitCircle) {
  // At the top of float's range every angle is tiny: a2 rounds to 1.
  EXPECT_EQ(UINT32_MAX, ringOutSamples(3.4e38f));
  // Below the lowest formant's Nyquist every section is muted: no ringing.
  EXPECT_EQ(0u, ringOutSamples(400.0f));
}

} // namespace
