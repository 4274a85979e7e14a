// The multichannel voice on every lanes' path, each forced, against one mono
// voice per channel given the same settings, calls and input: every channel's
// output bit for bit, through the glide renders' scripts and through every
// vowel at rates from 8 to 192 kHz with glides, fades and bypasses while
// playing, in calls of 1, 37, 64 and 1024 samples and of random sizes, in the
// host's floating-point modes. Each channel has a signal of its own, some a
// NaN or an infinity, which must spoil that channel alone, exactly as it
// spoils a mono voice.

#include "dsp/multichannel_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "dsp/floating_point_mode.h"
#include "dsp/vowel_filter_voice.h"
#include "tests/support/bits.h"
#include "tests/support/block_sizes.h"
#include "tests/support/caller_mode.h"
#include "tests/support/click_index.h"
#include "tests/support/glide_renders.h"
#include "tests/support/golden_render.h"

namespace {

constexpr int maxChannels = MultichannelVoice::maxChannels;

const struct {
  const char* name;
  LanePath path;
} paths[] = {
    {"portable", LanePath::portable},
    {"SSE2", LanePath::sse2},
    {"AVX", LanePath::avx},
    {"AVX512", LanePath::avx512},
};

using Signals = std::vector<std::vector<float>>; // one a channel

float fromBits(std::uint32_t pattern) {
  float value;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}

std::vector<float> withAt(std::vector<float> samples, std::uint32_t pattern, std::vector<double> fractions) {
  for (double fraction : fractions)
    samples[static_cast<std::size_t>(fraction * static_cast<double>(samples.size()))] = fromBits(pattern);
  return samples;
}

// The signals the channels take in turn, `length` samples each. Each meets
// one kind of not-a-number at most, so that which of two payloads an
// operation passes on never decides a bit.
Signals channelSignals(std::int32_t length) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, length);
  std::vector<float> longer = makeSignal(TestSignal::Noise, 2 * length);
  std::vector<float> reversed(noise.rbegin(), noise.rend());
  std::vector<float> quiet(longer.begin() + length, longer.end());
  for (float& sample : quiet) sample *= 0x1p-13f; // about the quiet threshold
  std::vector<float> impulses(static_cast<std::size_t>(length), 0.0f);
  for (std::size_t i = 0; i < impulses.size(); i += 1500) impulses[i] = 1.0f; // subnormal tails between
  return {
      noise,
      reversed,
      withAt(reversed, 0x7FC12345u, {0.3}),                 // a quiet NaN
      quiet,
      impulses,
      withAt(noise, 0x7F800000u, {0.45}),                   // an infinity
      tone(440.0, 44100.0f, length),
      withAt(noise, 0x7FA00001u, {0.2, 0.6}),               // signalling NaNs, whose bits a bypass keeps
  };
}

// The first sample whose bits differ, or -1.
std::int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return static_cast<std::int64_t>(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i)
    if (bits(a[i]) != bits(b[i])) return static_cast<std::int64_t>(i);
  return -1;
}

// The calls a render makes: split at each step of the script, and into the
// sizes of `slices` in turn (none: at the steps alone), or of `random` (0
// among them) when it is given.
class Calls {
public:
  Calls(const std::vector<GlideStep>& steps, std::int32_t length, std::vector<std::int32_t> slices,
        std::uint32_t randomSeed = 0)
      : steps(steps), length(length), slices(std::move(slices)), sizes(randomSeed), random(randomSeed != 0) {}

  // Plays the calls: set(step) for each step as its sample comes, then
  // process(offset, count) for each call.
  template <class Set, class Process> void play(Set set, Process process) {
    std::size_t step = 0;
    for (std::int32_t offset = 0, slice = 0; offset < length; ++slice) {
      for (; step < steps.size() && steps[step].at == offset; ++step) set(steps[step]);
      std::int32_t count = (step < steps.size() ? steps[step].at : length) - offset;
      if (random) count = static_cast<std::int32_t>(sizes.next(static_cast<std::uint32_t>(count)));
      else if (!slices.empty()) count = std::min(count, slices[static_cast<std::size_t>(slice) % slices.size()]);
      process(offset, count);
      offset += count;
    }
  }

private:
  const std::vector<GlideStep>& steps;
  std::int32_t length;
  std::vector<std::int32_t> slices;
  BlockSizes sizes;
  bool random;
};

template <class Voice> void follow(Voice& voice, const GlideStep& step) {
  voice.setGlide(step.glide);
  voice.setEnabled(step.enabled);
  voice.setVowel(step.vowel);
}

// Each channel through a mono voice of its own, apart, in the same calls.
Signals renderMono(float rate, const Signals& in, const Calls& calls) {
  Signals out;
  for (const std::vector<float>& signal : in) {
    VowelFilterVoice voice(rate);
    std::vector<float> channel(signal.size());
    Calls(calls).play([&](const GlideStep& step) { follow(voice, step); },
               [&](std::int32_t offset, std::int32_t count) {
                 voice.process(signal.data() + offset, channel.data() + offset, count);
               });
    out.push_back(channel);
  }
  return out;
}

// All channels through one multichannel voice on `path`: odd channels in
// place, even ones apart. With `mode`, each call runs with the thread in that
// mode under DefaultFloatingPointMode, as every entry from a host does.
Signals renderLanes(LanePath path, float rate, const Signals& in, Calls calls, const CallerMode* mode = nullptr) {
  const int channels = static_cast<int>(in.size());
  MultichannelVoice voice(rate, channels, path);
  Signals buffers = in, apart(in.size());
  for (int c = 0; c < channels; c += 2) apart[c].resize(in[c].size());
  calls.play([&](const GlideStep& step) { follow(voice, step); },
             [&](std::int32_t offset, std::int32_t count) {
               const float* from[maxChannels];
               float* to[maxChannels];
               for (int c = 0; c < channels; ++c) {
                 from[c] = buffers[c].data() + offset;
                 to[c] = (c % 2 == 1 ? buffers[c] : apart[c]).data() + offset;
               }
               if (mode != nullptr) {
                 const ScopedCallerMode callerMode(mode->mxcsr);
                 const DefaultFloatingPointMode computing;
                 voice.process(from, to, count);
               } else {
                 voice.process(from, to, count);
               }
             });
  for (int c = 0; c < channels; c += 2) buffers[c] = apart[c];
  return buffers;
}

void expectChannelsEqual(const Signals& expected, const Signals& heard) {
  ASSERT_EQ(expected.size(), heard.size());
  for (std::size_t c = 0; c < expected.size(); ++c)
    EXPECT_EQ(-1, firstDifference(expected[c], heard[c])) << "channel " << c << ": the first sample that differs";
}

// The first `channels` of the signals, from the `first`th on in turn.
Signals someOf(const Signals& signals, int channels, int first) {
  Signals chosen;
  for (int c = 0; c < channels; ++c) chosen.push_back(signals[static_cast<std::size_t>(first + c) % signals.size()]);
  return chosen;
}

class MultichannelVoiceTest : public ::testing::TestWithParam<LanePath> {
protected:
  void SetUp() override {
    if (!laneAvailable(GetParam())) GTEST_SKIP() << "this processor or its system does not run this path";
  }
};

// Every glide render's script with channel 0 on the script's noise, which
// gives the render's golden hash, and the other channels on signals of their
// own, in calls of 1, 37, 64 and 1024 samples (and split at every step).
// Groups of 1 to 8 channels: registers full and partly idle.
TEST_P(MultichannelVoiceTest, EachChannelIsTheMonoVoiceThroughEveryGlideRender) {
  const std::vector<std::int32_t> slicings[] = {{1}, {37}, {64}, {1024}};
  int turn = 0;
  for (const GlideRender& script : glideRenders) {
    const int channels = turn++ % maxChannels + 1;
    const Signals in = someOf(channelSignals(script.length), channels, 0);
    for (const std::vector<std::int32_t>& slices : slicings) {
      SCOPED_TRACE(::testing::Message() << script.name << ", " << channels << " channels, calls of " << slices[0]);
      const Signals heard = renderLanes(GetParam(), script.sampleRate, in, Calls(script.steps, script.length, slices));
      EXPECT_EQ(script.hash, hashSamples(heard[0]));
      expectChannelsEqual(renderMono(script.sampleRate, in, Calls(script.steps, script.length, slices)), heard);
    }
  }
}

// Every vowel in turn at each rate, with glide 0 and with glides, bypassed
// and engaged again, through Off and a vowel number out of range, and
// changes during glides and fades, in calls of random sizes.
TEST_P(MultichannelVoiceTest, EachChannelIsTheMonoVoiceThroughEveryVowelAtEveryRate) {
  // 7590 Hz: EE's third formant lies above Nyquist and its section is muted.
  const struct {
    float rate;
    int channels;
  } cases[] = {{7590.0f, 2}, {8000.0f, 8}, {22050.0f, 3}, {44100.0f, 2}, {48000.0f, 5}, {96000.0f, 4}, {192000.0f, 7}};
  constexpr std::int32_t stepLength = 331;
  std::vector<GlideStep> steps;
  const float glides[] = {0.0f, 3.0f, 20.0f, 0.0f, 50.0f};
  for (std::int16_t vowel = 1; vowel <= lastVowel; ++vowel) {
    const std::int32_t at = (vowel - 1) * 3 * stepLength;
    const float glide = glides[vowel % std::size(glides)];
    steps.push_back({at, glide, true, vowel});
    // Bypassed, or moved on to another vowel, before the change has ended.
    if (vowel % 3 == 0) steps.push_back({at + stepLength, glide, false, vowel});
    else steps.push_back({at + stepLength, glide, true, static_cast<std::int16_t>(vowel % lastVowel + 1)});
    steps.push_back({at + 2 * stepLength, glide, vowel % 4 != 1, vowel % 5 == 0 ? std::int16_t{12} : vowelOff});
  }
  const std::int32_t length = 3 * lastVowel * stepLength + stepLength;
  const Signals signals = channelSignals(length);
  int turn = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " channels");
    const Signals in = someOf(signals, c.channels, turn);
    const auto seed = static_cast<std::uint32_t>(100 + turn++);
    expectChannelsEqual(renderMono(c.rate, in, Calls(steps, length, {}, seed)),
                        renderLanes(GetParam(), c.rate, in, Calls(steps, length, {}, seed)));
  }
}

// A host's thread may be in any floating-point mode; a call that holds the
// default mode, as every entry from a host does, gives the default mode's
// bits, through a glide and a fade, subnormal tails included.
TEST_P(MultichannelVoiceTest, EveryCallerModeUnderTheDefaultModeGuardGivesTheSameBits) {
  const GlideRender& glide = glideRenders[7];   // A to O, then EE halfway through the glide
  const GlideRender& fades = glideRenders[8];   // engaging, bypassed halfway, engaging another vowel
  for (const GlideRender* script : {&glide, &fades}) {
    const Signals in = someOf(channelSignals(script->length), 5, 2);
    const Calls calls(script->steps, script->length, {64});
    const Signals expected = renderMono(script->sampleRate, in, calls);
    for (const CallerMode& mode : callerModes) {
      SCOPED_TRACE(::testing::Message() << script->name << ", " << mode.name);
      expectChannelsEqual(expected, renderLanes(GetParam(), script->sampleRate, in, calls, &mode));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, MultichannelVoiceTest,
                         ::testing::Values(LanePath::portable, LanePath::sse2, LanePath::avx, LanePath::avx512),
                         [](const ::testing::TestParamInfo<LanePath>& info) {
                           for (const auto& path : paths)
                             if (path.path == info.param) return std::string(path.name);
                           return std::string("unknown");
                         });

} // namespace
