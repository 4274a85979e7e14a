// The click index of every change the voice can meet (click_index.h): sine
// tones through every ordered pair of vowels and Off and the switch both
// ways, at three rates, for several glide times. A glide of 20 ms or more
// keeps every change at most 2.0; the tables of the worst cases are printed.

#include "dsp/vowel_filter_voice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/click_index.h"

namespace {

constexpr double tones[] = {100.0, 150.0, 600.0, 2000.0, 4000.0};
constexpr float rates[] = {44100.0f, 48000.0f, 96000.0f};
constexpr float glides[] = {0.0f, 5.0f, 10.0f, 20.0f, 50.0f};
constexpr double clickGoal = 2.0;
constexpr float goalFromGlide = 20.0f;

struct Setting {
  bool enabled;
  std::int16_t vowel;
};

std::string describe(Setting s) {
  return std::string(vowelNames[s.vowel]) + (s.enabled ? "" : " (switched off)");
}

struct Change {
  Setting from, to;
};

// Every ordered pair of the ten vowels and Off, switched on, then the switch
// both ways on each vowel.
std::vector<Change> everyChange() {
  std::vector<Change> changes;
  for (std::int16_t from = 0; from <= lastVowel; ++from)
    for (std::int16_t to = 0; to <= lastVowel; ++to)
      if (from != to) changes.push_back({{true, from}, {true, to}});
  for (std::int16_t v = 1; v <= lastVowel; ++v) {
    changes.push_back({{true, v}, {false, v}});
    changes.push_back({{false, v}, {true, v}});
  }
  return changes;
}

void processInBlocks(VowelFilterVoice& voice, const float* in, float* out, std::int32_t count) {
  constexpr std::int32_t block = 256;
  for (std::int32_t done = 0; done < count; done += block)
    voice.process(in + done, out + done, count - done < block ? count - done : block);
}

struct Worst {
  double index = 0.0;
  std::size_t change = 0; // in everyChange()
};

TEST(GlideClickIndex, EveryChangeAtMostTwoWithAGlideOf20msOrMore) {
  const std::vector<Change> changes = everyChange();
  constexpr std::size_t glideCount = std::size(glides);
  // worst[glide][tone][rate]
  Worst worst[glideCount][std::size(tones)][std::size(rates)];
  for (std::size_t r = 0; r < std::size(rates); ++r)
    for (std::size_t t = 0; t < std::size(tones); ++t) {
      const float rate = rates[r];
      const double frequency = tones[t];
      const std::int32_t period = clickPeriod(frequency, rate);
      const std::int32_t change = static_cast<std::int32_t>(rate * 0.05f) + period;
      const std::int32_t length = change + clickWindow(rate) + period + 1;
      const std::vector<float> in = tone(frequency, rate, length);
      std::vector<float> out(in.size());
      for (std::size_t n = 0; n < changes.size(); ++n) {
        const Change& c = changes[n];
        VowelFilterVoice before(rate);
        before.setEnabled(c.from.enabled);
        before.setVowel(c.from.vowel);
        processInBlocks(before, in.data(), out.data(), change);
        for (std::size_t g = 0; g < glideCount; ++g) {
          VowelFilterVoice voice = before;
          voice.setGlide(glides[g]);
          voice.setEnabled(c.to.enabled);
          voice.setVowel(c.to.vowel);
          processInBlocks(voice, in.data() + change, out.data() + change, length - change);
          const double index = clickIndex(out, change, frequency, rate);
          if (index > worst[g][t][r].index) worst[g][t][r] = {index, n};
          if (glides[g] >= goalFromGlide) {
            EXPECT_LE(index, clickGoal) << describe(c.from) << " to " << describe(c.to) << ", glide " << glides[g]
                                        << " ms, " << frequency << " Hz at " << rate << " Hz";
          }
        }
      }
    }

  for (std::size_t g = 0; g < glideCount; ++g) {
    Worst overall;
    std::printf("glide %g ms: worst click index per tone (rows) and rate (columns)\n", glides[g]);
    std::printf("%8s %12s %12s %12s\n", "tone", "44100", "48000", "96000");
    for (std::size_t t = 0; t < std::size(tones); ++t) {
      std::printf("%8g", tones[t]);
      for (std::size_t r = 0; r < std::size(rates); ++r) {
        std::printf(" %12.2f", worst[g][t][r].index);
        if (worst[g][t][r].index > overall.index) overall = worst[g][t][r];
      }
      std::printf("\n");
    }
    const Change& c = changes[overall.change];
    std::printf("worst: %.2f (%s to %s)\n\n", overall.index, describe(c.from).c_str(), describe(c.to).c_str());
  }
}

} // namespace
