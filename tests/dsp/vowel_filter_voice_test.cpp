// The voice a plugin with control ports runs: with glide 0 the voice it was
// before glides, bit for bit; the golden renders of glides, in any slicing;
// what a glide must never do: jump, or ring louder than the vowels it joins.

#include "dsp/vowel_filter_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "tests/support/click_index.h"
#include "tests/support/glide_renders.h"
#include "tests/support/golden_renders.h"

namespace {

// The voice before it had a glide: engaging tunes afresh, a vowel change
// while engaged retunes, bypassed copies.
class VoiceBeforeGlides {
public:
  explicit VoiceBeforeGlides(float sampleRate) : sampleRate(sampleRate) {}
  void process(bool enabled, std::int16_t vowel, const float* in, float* out, std::int32_t count) {
    if (vowel < vowelOff || vowel > lastVowel) vowel = vowelOff;
    const bool engage = enabled && vowel != vowelOff;
    if (engage && (!engaged || vowel != tunedVowel)) tunedVowel = vowel, bank.tune(vowel, sampleRate);
    engaged = engage;
    if (count <= 0) return;
    if (engaged) {
      bank.mixBlock(in, out, count, quietThreshold);
      bank.clearNonFiniteMemories();
    } else {
      std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(float));
    }
  }

private:
  FormantFilterBank bank;
  float sampleRate;
  bool engaged = false;
  std::int16_t tunedVowel = vowelOff;
};

std::vector<std::uint32_t> bitsOf(const std::vector<float>& samples) {
  std::vector<std::uint32_t> patterns(samples.size());
  std::memcpy(patterns.data(), samples.data(), samples.size() * sizeof(float));
  return patterns;
}

TEST(VowelFilterVoice, GoldenRendersForFixedSettingsWhateverTheGlide) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  for (float glide : {0.0f, 30.0f})
    for (const GoldenRender& golden : goldenRenders) {
      SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate
                                        << " signal " << static_cast<int>(golden.signal) << " glide " << glide);
      const std::vector<float>& in = signals[static_cast<int>(golden.signal)];
      std::vector<float> out(in.size());
      VowelFilterVoice voice(golden.sampleRate);
      voice.setGlide(glide);
      voice.setVowel(golden.vowel);
      const auto length = static_cast<std::int32_t>(in.size());
      for (std::int32_t offset = 0, slice = 0; offset < length; ++slice) {
        const std::int32_t count =
            std::min(goldenSliceSizes[slice % std::size(goldenSliceSizes)], length - offset);
        voice.process(in.data() + offset, out.data() + offset, count);
        offset += count;
      }
      EXPECT_EQ(golden.hash, hashSamples(out));
    }
}

// Random changes of the switch and the vowel (out of range included) at
// random samples, in calls of random sizes, through a voice whose glide
// setting means 0 and through the voice before glides.
TEST(VowelFilterVoice, Glide0IsTheVoiceBeforeGlidesBitForBit) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 60000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float glide : {0.0f, -0.0f, -20.0f, nan})
    for (float rate : {7000.0f, 44100.0f, 96000.0f}) {
      SCOPED_TRACE(::testing::Message() << "glide " << glide << " rate " << rate);
      VowelFilterVoice voice(rate);
      voice.setGlide(glide);
      VoiceBeforeGlides before(rate);
      std::vector<float> out(noise.size()), expected(noise.size());
      std::uint32_t state = 99;
      const auto next = [&state](std::uint32_t below) {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::int32_t>((state >> 8) % below);
      };
      bool enabled = true;
      std::int16_t vowel = defaultVowel;
      const auto length = static_cast<std::int32_t>(noise.size());
      for (std::int32_t offset = 0; offset < length;) {
        if (next(3) == 0) enabled = !enabled;
        if (next(2) == 0) vowel = static_cast<std::int16_t>(next(14) - 1);
        voice.setEnabled(enabled);
        voice.setVowel(vowel);
        const std::int32_t count = std::min(next(700), length - offset);
        voice.process(noise.data() + offset, out.data() + offset, count);
        before.process(enabled, vowel, noise.data() + offset, expected.data() + offset, count);
        offset += count;
      }
      EXPECT_EQ(bitsOf(expected), bitsOf(out));
    }
}

// A script's render of `buffer` (script.length samples): calls split at each
// step, and, when `slices` is given, into those sizes in turn as well (0
// included), in place.
std::vector<float> render(const GlideRender& script, const std::vector<std::int32_t>& slices,
                          std::vector<float> buffer) {
  std::vector<float> out(buffer.size());
  const bool inPlace = !slices.empty();
  VowelFilterVoice voice(script.sampleRate);
  std::size_t step = 0;
  for (std::int32_t offset = 0, slice = 0; offset < script.length; ++slice) {
    for (; step < script.steps.size() && script.steps[step].at == offset; ++step) {
      voice.setGlide(script.steps[step].glide);
      voice.setEnabled(script.steps[step].enabled);
      voice.setVowel(script.steps[step].vowel);
    }
    std::int32_t count = (step < script.steps.size() ? script.steps[step].at : script.length) - offset;
    if (inPlace) count = std::min(count, slices[static_cast<std::size_t>(slice) % slices.size()]);
    voice.process(buffer.data() + offset, (inPlace ? buffer.data() : out.data()) + offset, count);
    offset += count;
  }
  return inPlace ? buffer : out;
}

// The same with the script's noise.
std::vector<float> render(const GlideRender& script, const std::vector<std::int32_t>& slices) {
  return render(script, slices, makeSignal(TestSignal::Noise, script.length));
}

TEST(GlideGoldenRenders, EveryScriptToTheBitInWholeCallsAndInSlices) {
  const std::vector<std::int32_t> slicings[] = {
      {},
      {std::begin(goldenSliceSizes), std::end(goldenSliceSizes)},
      {1},
      {127, 129, 128, 0, 3},
  };
  for (const GlideRender& script : glideRenders)
    for (const std::vector<std::int32_t>& slices : slicings) {
      SCOPED_TRACE(::testing::Message() << script.name << ", " << slices.size() << " slice sizes");
      EXPECT_EQ(script.hash, hashSamples(render(script, slices)));
    }
}

// Glide 0 in a script is the voice before glides: the first script's hash
// is that voice's render.
TEST(GlideGoldenRenders, TheGlide0ScriptIsTheVoiceBeforeGlides) {
  const GlideRender& script = glideRenders[0];
  ASSERT_EQ(0.0f, script.steps[1].glide);
  const std::vector<float> in = makeSignal(TestSignal::Noise, script.length);
  std::vector<float> out(in.size());
  VoiceBeforeGlides before(script.sampleRate);
  const std::int32_t change = script.steps[1].at;
  before.process(true, script.steps[0].vowel, in.data(), out.data(), change);
  before.process(true, script.steps[1].vowel, in.data() + change, out.data() + change, script.length - change);
  EXPECT_EQ(script.hash, hashSamples(out));
}

// A change that arrives while a glide or a fade runs starts from where it
// is: a tone stays free of clicks at the second change too.
TEST(VowelFilterVoice, AChangeDuringAGlideNeverJumps) {
  const struct {
    const char* name;
    bool enabled[3];
    std::int16_t vowel[3];
  } cases[] = {
      {"A to O, then EE", {true, true, true}, {1, 7, 4}},
      {"OO to EE, then back to OO", {true, true, true}, {8, 4, 8}},
      {"engaging, then bypassing", {false, true, false}, {3, 3, 3}},
      {"bypassing, then engaging another vowel", {true, false, true}, {2, 2, 9}},
      {"A to Off, then U", {true, true, true}, {1, 0, 9}},
  };
  constexpr float rate = 44100.0f;
  constexpr float glide = 20.0f;
  for (double frequency : {150.0, 600.0, 2000.0})
    for (const auto& c : cases)
      for (std::int32_t after : {100, 441, 800}) {
        SCOPED_TRACE(::testing::Message() << c.name << ", " << frequency << " Hz, second change after " << after);
        const std::int32_t first = 4000, second = first + after;
        const std::int32_t length = second + clickWindow(rate) + clickPeriod(frequency, rate) + 1;
        const std::vector<float> in = tone(frequency, rate, length);
        std::vector<float> out(in.size());
        VowelFilterVoice voice(rate);
        voice.setGlide(glide);
        const std::int32_t at[] = {0, first, second, length};
        for (int part = 0; part < 3; ++part) {
          voice.setEnabled(c.enabled[part]);
          voice.setVowel(c.vowel[part]);
          voice.process(in.data() + at[part], out.data() + at[part], at[part + 1] - at[part]);
        }
        EXPECT_LE(clickIndex(out, second, frequency, rate), 2.0);
      }
}

// The largest magnitude from sample `from` on; infinite if a sample is not finite.
float peakFrom(const std::vector<float>& out, std::int32_t from) {
  float peak = 0.0f;
  for (std::size_t i = static_cast<std::size_t>(from); i < out.size(); ++i)
    peak = std::isfinite(out[i]) ? std::max(peak, std::fabs(out[i])) : INFINITY;
  return peak;
}

// Samples on the first vowel before a change, and after the glide.
constexpr std::int32_t settle = 2000, tail = 2000;

// Each vowel, Off first, over `in`: its voice after the first `settle`
// samples; its peak held over the whole of `in`; and its peak from `settle` on
// in a fresh voice, which is glide 0's after a change to it (glide 0 retunes
// and clears the memories, whatever came before).
struct VowelRenders {
  std::vector<VowelFilterVoice> settled;
  std::vector<float> held, fresh;
};

VowelRenders renderVowels(float rate, const std::vector<float>& in) {
  VowelRenders renders;
  std::vector<float> out(in.size());
  const auto length = static_cast<std::int32_t>(in.size());
  for (std::int16_t v = 0; v <= lastVowel; ++v) {
    VowelFilterVoice voice(rate);
    voice.setVowel(v);
    voice.process(in.data(), out.data(), settle);
    renders.settled.push_back(voice);
    voice.process(in.data() + settle, out.data() + settle, length - settle);
    renders.held.push_back(peakFrom(out, 0));
    VowelFilterVoice fresh(rate);
    fresh.setVowel(v);
    fresh.process(in.data() + settle, out.data() + settle, length - settle);
    renders.fresh.push_back(peakFrom(out, settle));
  }
  return renders;
}

// A glide passes formants between its two vowels, whose response to the same
// noise can peak a little above either vowel's (by up to 12% in these tests).
constexpr float louderBy = 1.25f;

struct WorstGlide {
  float ratio = 0.0f;
  std::int16_t from = 0, to = 0;
};

// A glide is never louder than the vowels it joins, nor than glide 0 across
// the same change: the peak from the change on is at most louderBy times the
// largest of glide 0's and each vowel's held over the same noise, over every
// ordered pair of vowels. The rates put a formant (730, 1990, 2550, 3500 and
// 3800 Hz) within half a hertz of Nyquist (tune's angle pi), or are ordinary
// ones; the worst ratio of each rate and glide is printed.
TEST(VowelFilterVoice, AGlideIsNoLouderThanTheVowelsItJoins) {
  constexpr float rates[] = {1460.0f, 3978.0f, 5098.0f, 6997.0f, 7597.0f, 8000.0f, 44100.0f};
  constexpr float glides[] = {0.5f, 1.0f, 3.0f, 10.0f, 40.0f, 150.0f, 1000.0f};
  float worstRatio[std::size(rates)][std::size(glides)] = {};
  for (std::size_t r = 0; r < std::size(rates); ++r)
    for (std::size_t g = 0; g < std::size(glides); ++g) {
      const float rate = rates[r], glide = glides[g];
      const auto glideLength = static_cast<std::int32_t>(glide * rate / 1000.0f + 0.5f);
      const std::int32_t length = settle + glideLength + tail;
      const std::vector<float> noise = makeSignal(TestSignal::Noise, length);
      const VowelRenders vowels = renderVowels(rate, noise);
      std::vector<float> out(noise.size());
      WorstGlide worst;
      for (std::int16_t from = 1; from <= lastVowel; ++from)
        for (std::int16_t to = 1; to <= lastVowel; ++to) {
          if (to == from) continue;
          const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
          const float loudest = std::max({vowels.held[f], vowels.held[t], vowels.fresh[t]});
          VowelFilterVoice gliding = vowels.settled[f];
          gliding.setGlide(glide);
          gliding.setVowel(to);
          gliding.process(noise.data() + settle, out.data() + settle, length - settle);
          const float ratio = peakFrom(out, settle) / loudest;
          if (!(ratio <= worst.ratio)) worst = {ratio, from, to};
        }
      worstRatio[r][g] = worst.ratio;
      EXPECT_LE(worst.ratio, louderBy) << vowelNames[worst.from] << " to " << vowelNames[worst.to] << " at "
                                       << rate << " Hz, glide " << glide << " ms";
    }

  std::printf("worst peak of a glide over the louder of its vowels and glide 0, per rate (rows) and glide in ms\n");
  std::printf("%8s", "rate");
  for (float glide : glides) std::printf(" %8g", glide);
  for (std::size_t r = 0; r < std::size(rates); ++r) {
    std::printf("\n%8g", rates[r]);
    for (float ratio : worstRatio[r]) std::printf(" %8.3f", ratio);
  }
  std::printf("\n");
}

// The same for a third vowel that arrives halfway through a glide, where
// formants reach Nyquist.
TEST(VowelFilterVoice, AChangeHalfwayThroughAGlideIsNoLouderThanItsVowels) {
  constexpr float glide = 40.0f;
  for (float rate : {6997.0f, 7600.0f, 4000.0f, 1000.0f}) {
    const auto glideLength = static_cast<std::int32_t>(glide * rate / 1000.0f + 0.5f);
    const std::int32_t third = settle + glideLength / 2, length = third + glideLength + tail;
    const std::vector<float> noise = makeSignal(TestSignal::Noise, length);
    const std::vector<float> held = renderVowels(rate, noise).held;
    std::vector<float> out(noise.size());
    for (std::int16_t from = 1; from <= lastVowel; ++from)
      for (std::int16_t to = 1; to <= lastVowel; ++to) {
        if (to == from) continue;
        const std::int16_t vowels[] = {from, to, static_cast<std::int16_t>(from % lastVowel + 1)};
        const std::int32_t at[] = {0, settle, third, length};
        float loudest = 0.0f;
        for (std::int16_t v : vowels) loudest = std::max(loudest, held[static_cast<std::size_t>(v)]);
        for (float setting : {0.0f, glide}) {
          VowelFilterVoice voice(rate);
          voice.setGlide(setting);
          for (int part = 0; part < 3; ++part) {
            voice.setVowel(vowels[part]);
            voice.process(noise.data() + at[part], out.data() + at[part], at[part + 1] - at[part]);
          }
          if (setting == 0.0f) {
            loudest = std::max(loudest, peakFrom(out, settle));
          } else {
            EXPECT_LE(peakFrom(out, settle), louderBy * loudest)
                << vowelNames[from] << " to " << vowelNames[to] << ", then " << vowelNames[vowels[2]] << " at "
                << rate << " Hz";
          }
        }
      }
  }
}

// A formant that both vowels share stays put, even where it lies above a
// third of the rate: through a glide from I to UH (both 1990 and 2550 Hz) and
// back halfway, a tone at either keeps the level the two vowels give it, as
// the largest magnitude in each stretch of 20 samples shows.
TEST(VowelFilterVoice, AFormantBothVowelsShareStaysPutThroughAGlideAndATurn) {
  constexpr std::int16_t i = 6, uh = 10;
  constexpr std::int32_t change = 2000, turn = 2080, length = 4000, stretch = 20;
  for (float rate : {5500.0f, 44100.0f})
    for (double frequency : {1990.0, 2550.0}) {
      SCOPED_TRACE(::testing::Message() << frequency << " Hz at " << rate << " Hz");
      const std::vector<float> in = tone(frequency, rate, length);
      const auto held = [&](std::int16_t vowel) {
        std::vector<float> out(in.size());
        VowelFilterVoice voice(rate);
        voice.setVowel(vowel);
        voice.process(in.data(), out.data(), length);
        return out;
      };
      const std::vector<float> heldI = held(i), heldUh = held(uh);
      std::vector<float> out(in.size());
      VowelFilterVoice voice(rate);
      voice.setVowel(i);
      voice.process(in.data(), out.data(), change);
      voice.setGlide(30.0f);
      voice.setVowel(uh);
      voice.process(in.data() + change, out.data() + change, turn - change);
      voice.setVowel(i);
      voice.process(in.data() + turn, out.data() + turn, length - turn);
      const auto peak = [](const std::vector<float>& samples, std::int32_t from) {
        float largest = 0.0f;
        for (std::int32_t n = from; n < from + stretch; ++n) largest = std::max(largest, std::fabs(samples[n]));
        return largest;
      };
      for (std::int32_t from = change; from + stretch <= length; from += stretch) {
        const float a = peak(heldI, from), b = peak(heldUh, from);
        EXPECT_GE(peak(out, from), 0.99f * std::min(a, b)) << "from " << from;
        EXPECT_LE(peak(out, from), 1.01f * std::max(a, b)) << "from " << from;
      }
    }
}

// A voice runs at a float rate: a double rate is usable when it rounds to a
// finite float above 0.
TEST(VowelFilterVoice, AUsableRateIsOneWhoseFloatIsFiniteAndAbove0) {
  constexpr float floatMax = std::numeric_limits<float>::max();
  constexpr double floatTiniest = std::numeric_limits<float>::denorm_min();
  const struct {
    double rate;
    bool usable;
  } rates[] = {
      {44100.0, true},
      {1.0, true},
      {floatMax, true},
      {floatTiniest, true},
      {floatTiniest / 2.0, false}, // a tie, rounded to even: 0
      {1e-300, false},
      {std::numeric_limits<double>::denorm_min(), false},
      {0.0, false},
      {-0.0, false},
      {-44100.0, false},
      {floatMax * 1.0000001, false},
      {1e300, false},
      {std::numeric_limits<double>::infinity(), false},
      {-std::numeric_limits<double>::infinity(), false},
      {std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const auto& r : rates) EXPECT_EQ(r.usable, VowelFilterVoice::usableSampleRate(r.rate)) << "rate " << r.rate;
}

// A bypass during a long glide ends the glide with its fade: from the fade's
// end on, the input comes through to the bit, though the vowel glide had most
// of its second still to go.
TEST(VowelFilterVoice, ABypassDuringALongGlideLeavesTheInputBitForBitOnceItsFadeEnds) {
  const struct {
    const char* name;
    bool enabled;
    std::int16_t vowel;
  } bypasses[] = {{"the vowel Off", true, vowelOff}, {"switched off", false, 7}};
  constexpr std::int32_t bypassAt = 1500, fadeLength = 441; // 10 ms at 44100 Hz
  for (const auto& bypass : bypasses) {
    const GlideRender script = {
        bypass.name, 44100.0f, 4000,
        {{0, 1000.0f, true, 1}, {500, 1000.0f, true, 7}, {bypassAt, 10.0f, bypass.enabled, bypass.vowel}}, 0};
    const std::vector<float> in = makeSignal(TestSignal::Noise, script.length);
    const std::vector<float> out = render(script, {});
    const auto bypassed = [](const std::vector<float>& samples) {
      return bitsOf({samples.begin() + bypassAt + fadeLength, samples.end()});
    };
    EXPECT_EQ(bypassed(in), bypassed(out)) << bypass.name;
  }
}

// A glide lasts glide * rate / 1000 samples rounded to the nearest, at least
// one, with the memories kept: settings that round alike render alike, and
// others do not.
TEST(VowelFilterVoice, GlideLengthsRoundToTheNearestSampleAndAreAtLeastOne) {
  const struct {
    float glide, other;
    bool alike;
  } cases[] = {
      {2.28f, 2.29f, true},  // 100.55 and 100.99 samples at 44100 Hz: 101
      {2.28f, 2.27f, false}, // 101, and 100.11: 100
      {0.001f, 0.02f, true}, // 0.04 and 0.88 samples: 1
      {0.001f, 0.0f, false}, // a glide of one sample keeps the memories, glide 0 clears them
  };
  const auto hashWith = [](float glide) {
    return hashSamples(render({"", 44100.0f, 1000, {{0, glide, true, 1}, {500, glide, true, 7}}, 0}, {}));
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.alike, hashWith(c.glide) == hashWith(c.other)) << c.glide << " ms against " << c.other << " ms";
}

// Turns during fades, seen through a constant input of 1 and a vowel whose
// formants all lie at or above Nyquist (A at 1000 Hz: the filtered signal is
// 0), so that the output is 1 minus the filtered share. At 1000 Hz a glide of
// n ms takes n samples.
constexpr float turnRate = 1000.0f;
std::vector<float> filteredShare(const std::vector<GlideStep>& steps, std::int32_t length) {
  std::vector<float> share = render({"", turnRate, length, steps, 0}, {}, std::vector<float>(length, 1.0f));
  for (float& s : share) s = 1.0f - s;
  return share;
}

// Whatever the turns, the share stays within [0, 1], moves by no more than
// twice the shortest fade's mean step at each sample, and ends where the last
// change leads.
TEST(VowelFilterVoice, TurnsDuringFadesKeepTheShareWithinItsEndsWithoutJumps) {
  const struct {
    const char* name;
    std::vector<GlideStep> steps;
    float shortestFade; // in samples
    float end;
  } turns[] = {
      {"bypassed halfway through a fade-in, with a glide 50 times as long",
       {{0, 20.0f, false, 1}, {100, 20.0f, true, 1}, {110, 1000.0f, false, 1}}, 20.0f, 0.0f},
      {"bypassed near the end of a fade-in, with a glide 10 times as long",
       {{0, 100.0f, false, 1}, {100, 100.0f, true, 1}, {194, 1000.0f, false, 1}}, 100.0f, 0.0f},
      {"then engaged again while the share is held at 1",
       {{0, 100.0f, false, 1}, {100, 100.0f, true, 1}, {194, 1000.0f, false, 1}, {444, 100.0f, true, 1}}, 100.0f,
       1.0f},
      {"engaged near the end of a fade-out, with a glide 10 times as long, then bypassed while the share is held at 0",
       {{0, 100.0f, true, 1}, {100, 100.0f, false, 1}, {194, 1000.0f, true, 1}, {444, 100.0f, false, 1}}, 100.0f,
       0.0f},
  };
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.name);
    const std::vector<float> share = filteredShare(turn.steps, 1400);
    EXPECT_GE(*std::min_element(share.begin(), share.end()), 0.0f);
    EXPECT_LE(*std::max_element(share.begin(), share.end()), 1.0f);
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < share.size(); ++i) largestStep = std::max(largestStep, std::fabs(share[i] - share[i - 1]));
    EXPECT_LE(largestStep, 2.0f / turn.shortestFade);
    EXPECT_EQ(turn.end, share.back());
  }
}

// Bypassing halfway through a quick fade-in, with a long glide, carries the
// fade-in's momentum on for a while, but never brings the filter fully in.
TEST(VowelFilterVoice, BypassingHalfwayThroughAQuickFadeInNeverBringsTheFilterFullyIn) {
  constexpr std::int32_t bypassAt = 110;
  const std::vector<float> share =
      filteredShare({{0, 20.0f, false, 1}, {100, 20.0f, true, 1}, {bypassAt, 1000.0f, false, 1}}, 1200);
  const float furthest = *std::max_element(share.begin() + bypassAt, share.end());
  EXPECT_GT(furthest, share[bypassAt - 1]);
  EXPECT_LT(furthest, 0.9f);
  EXPECT_EQ(0.0f, share.back());
}

// A NaN or an infinity in the input: bypassed, its bits come through; engaged,
// the output is not finite from there to the end of that call, and the next
// call starts afresh, as a new voice, or goes on gliding with finite output.
TEST(VowelFilterVoice, ANonFiniteInputSpoilsOnlyTheRestOfItsCall) {
  constexpr std::int32_t block = 128, length = 8 * block, spoiltBlock = 3;
  const std::uint32_t payloads[] = {0x7FC00000u, 0xFFC12345u, 0x7F800001u /* signalling */, 0x7F800000u,
                                    0xFF800000u};
  const std::vector<float> noise = makeSignal(TestSignal::Noise, length);
  for (std::uint32_t payload : payloads)
    for (std::int32_t offset : {0, 77, block - 1}) {
      const std::int32_t at = spoiltBlock * block + offset, blockEnd = (spoiltBlock + 1) * block;
      SCOPED_TRACE(::testing::Message() << std::hex << "0x" << payload << std::dec << " at " << at);
      std::vector<float> in = noise;
      std::memcpy(&in[static_cast<std::size_t>(at)], &payload, sizeof payload);
      // In calls of `block` samples; from block 1 on with `glide` towards `vowel`.
      const auto renderInBlocks = [&](std::int16_t vowel, float glide) {
        VowelFilterVoice voice(44100.0f);
        voice.setVowel(vowel == vowelOff ? vowelOff : defaultVowel);
        std::vector<float> out(in.size());
        for (std::int32_t start = 0; start < length; start += block) {
          if (start == block) voice.setGlide(glide), voice.setVowel(vowel);
          voice.process(in.data() + start, out.data() + start, block);
        }
        return out;
      };

      EXPECT_EQ(bitsOf(in), bitsOf(renderInBlocks(vowelOff, 0.0f)));

      const std::vector<float> fixed = renderInBlocks(defaultVowel, 0.0f);
      const std::vector<float> gliding = renderInBlocks(7, 100.0f);
      for (const std::vector<float>* out : {&fixed, &gliding}) {
        EXPECT_TRUE(std::all_of(out->begin(), out->begin() + at, [](float y) { return std::isfinite(y); }));
        EXPECT_TRUE(std::none_of(out->begin() + at, out->begin() + blockEnd, [](float y) { return std::isfinite(y); }));
        EXPECT_TRUE(std::all_of(out->begin() + blockEnd, out->end(), [](float y) { return std::isfinite(y); }));
      }
      VowelFilterVoice fresh(44100.0f);
      std::vector<float> afresh(static_cast<std::size_t>(length - blockEnd));
      fresh.process(in.data() + blockEnd, afresh.data(), length - blockEnd);
      EXPECT_EQ(bitsOf(afresh), bitsOf({fixed.begin() + blockEnd, fixed.end()}));
    }
}

// A glide setting above the maximum counts as the maximum.
TEST(VowelFilterVoice, GlidesBeyondTheMaximumTakeTheMaximum) {
  const GlideRender script = {"", 2000.0f, 25000, {{0, 0.0f, true, 1}, {100, 0.0f, true, 7}}, 0};
  const auto hashWith = [&](float glide) {
    GlideRender withGlide = script;
    for (GlideStep& step : withGlide.steps) step.glide = glide;
    return hashSamples(render(withGlide, {}));
  };
  EXPECT_EQ(hashWith(VowelFilterVoice::maxGlide), hashWith(VowelFilterVoice::maxGlide * 2.0f));
  EXPECT_EQ(hashWith(VowelFilterVoice::maxGlide), hashWith(INFINITY));
  EXPECT_NE(hashWith(VowelFilterVoice::maxGlide), hashWith(VowelFilterVoice::maxGlide * 0.5f));
}

} // namespace
