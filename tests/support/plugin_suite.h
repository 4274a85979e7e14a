#pragma once
// The cases that the vowel filter's plugins pass in every format, through a
// small interface that each format's test host implements over the format's
// own calls (PluginHostUnderTest, PluginUnderTest): the golden renders and
// the glide renders to the bit, in mono and in each channel of the stereo
// plugin, with controls changed at their frames inside calls of random
// sizes; the state restored into a fresh instance; the bypass; every
// floating-point mode a host may leave on its thread; the rates it refuses.
//
// A test program includes this header in one of its sources and
// instantiates the suite on its host:
//
//   INSTANTIATE_TEST_SUITE_P(Clap, PluginSuite, ::testing::Values(&clapHost));
//
// Its reference, where no golden hash exists (the second channel's signal,
// a bypass's cross-fade), is the DSP core's voice rendering the same script
// with its calls split at each change.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <vector>

#include "dsp/vowel_filter_voice.h"
#include "dsp/vowels.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "tests/support/bits.h"
#include "tests/support/block_sizes.h"
#include "tests/support/caller_mode.h"
#include "tests/support/glide_renders.h"
#include "tests/support/golden_renders.h"

// A control as every format has it, in the LV2 plugin's units.
enum class Control {
  Enabled, // 1 on, 0 off: the format's bypass switch, turned round
  Vowel,   // the vowel's number, vowelOff to lastVowel
  Glide,   // milliseconds, 0 to longestGlide, as a user types them in
};

// One instance of a plugin, made by PluginHostUnderTest::make, activated and
// ready to process. Each method calls into the plugin on the calling thread
// and returns when the plugin has; the suite checks the thread's
// floating-point mode around every one. Destroying it deactivates and
// destroys the plugin's instance.
class PluginUnderTest {
public:
  virtual ~PluginUnderTest() = default;

  // `control` takes `value` from frame `frame` of the next process call on,
  // 0 <= frame < that call's count. The changes for one call come in the
  // order of their frames; of two for one control at one frame, the later
  // holds. A Glide value is converted to the format's as a
  // host converts what a user types in: by the plugin's own conversion
  // from text, where the format has one, on the calling thread.
  virtual void set(std::int32_t frame, Control control, double value) = 0;
  // `count` frames (0 among them) of each channel, in[c] to out[c]: the
  // same buffers (in place) or apart.
  virtual void process(const float* const* in, float* const* out, std::int32_t count) = 0;
  // The state, as the host saves it in a session.
  virtual std::vector<unsigned char> saveState() = 0;
  // Restores `state` as the host reopens a session: into an instance made
  // just now, before its first process call. False where the plugin refuses it.
  virtual bool loadState(const std::vector<unsigned char>& state) = 0;
};

class PluginHostUnderTest {
public:
  virtual ~PluginHostUnderTest() = default;
  // A new instance of `plugin` (monoPlugin or stereoPlugin) at `sampleRate`,
  // from the plugin file as a DAW loads it; null where the plugin refuses the
  // rate. Any other failure fails the test (and gives null).
  virtual std::unique_ptr<PluginUnderTest> make(const PluginIdentity& plugin, double sampleRate) = 0;
};

namespace plugin_suite {

// The modes a host may leave on the thread that calls the plugin: each
// rounding mode, flush-to-zero with denormals-are-zero, and all at once.
inline const CallerMode hostModes[] = {
    {"the default mode", 0x1F80u},
    {"flush-to-zero and denormals-are-zero", 0x1F80u | 0x8000u | 0x0040u},
    {"round toward zero", 0x1F80u | 0x6000u},
    {"round up", 0x1F80u | 0x4000u},
    {"round down", 0x1F80u | 0x2000u},
    {"flush-to-zero, denormals-are-zero and round toward zero", 0x1F80u | 0x8000u | 0x0040u | 0x6000u},
};
inline const CallerMode& flushToZero = hostModes[1];

// `control` takes `value` from frame `at` of the signal on.
struct SettingChange {
  std::int32_t at;
  Control control;
  double value;
};
using Script = std::vector<SettingChange>; // in the order of their frames
using Signals = std::vector<std::vector<float>>; // one a channel

enum class Buffers { InPlace, Apart };

// Counts the calls into a plugin that hand the thread back another MXCSR.
class ModeWatch {
public:
  template <class Call>
  void operator()(Call call) {
    const std::uint32_t before = _mm_getcsr();
    call();
    changes += _mm_getcsr() != before;
  }
  int changes = 0;
};

// Plays `in` through `instance` from where it stands, into `out` (one vector
// a channel, resized): calls of random sizes from `seed`, each change set
// inside the call that holds its frame.
inline void play(PluginUnderTest& instance, const Signals& in, const Script& script, Buffers buffers,
                 std::uint32_t seed, Signals& out, ModeWatch& watch) {
  out = in;
  const std::size_t channels = in.size();
  std::vector<const float*> from(channels);
  std::vector<float*> to(channels);
  const auto length = static_cast<std::int32_t>(in[0].size());
  BlockSizes sizes(seed);
  std::size_t next = 0;
  for (std::int32_t done = 0; done < length;) {
    const auto count = static_cast<std::int32_t>(sizes.next(static_cast<std::uint32_t>(length - done)));
    for (; next < script.size() && script[next].at < done + count; ++next)
      watch([&] { instance.set(std::max(script[next].at - done, 0), script[next].control, script[next].value); });
    for (std::size_t c = 0; c < channels; ++c) {
      from[c] = (buffers == Buffers::InPlace ? out[c].data() : in[c].data()) + done;
      to[c] = out[c].data() + done;
    }
    watch([&] { instance.process(from.data(), to.data(), count); });
    done += count;
  }
}

struct PluginRender {
  Signals channels;
  int modeChanges = 0; // calls that handed the thread back another MXCSR
};

// `in` through a new instance of `plugin` at `rate` (see play); empty
// channels where no instance could be made.
inline PluginRender render(PluginHostUnderTest& host, const PluginIdentity& plugin, double rate, const Signals& in,
                           const Script& script, Buffers buffers, std::uint32_t seed) {
  PluginRender result;
  ModeWatch watch;
  std::unique_ptr<PluginUnderTest> instance;
  watch([&] { instance = host.make(plugin, rate); });
  if (instance == nullptr) {
    ADD_FAILURE() << plugin.name << " made no instance at " << rate << " Hz";
    return result;
  }
  play(*instance, in, script, buffers, seed, result.channels, watch);
  watch([&] { instance.reset(); });
  result.modeChanges = watch.changes;
  return result;
}

inline std::uint32_t hashOf(const Signals& channels, std::size_t channel) {
  return channel < channels.size() ? hashSamples(channels[channel]) : 0;
}

// The reference: `signal` through the DSP core's voice, its calls split at
// each change, the settings taken as the plugins take them.
inline std::vector<float> voiceRender(float rate, const std::vector<float>& signal, const Script& script) {
  VowelFilterVoice voice(rate);
  std::vector<float> out(signal.size());
  const auto length = static_cast<std::int32_t>(signal.size());
  std::size_t next = 0;
  for (std::int32_t done = 0; done < length;) {
    for (; next < script.size() && script[next].at <= done; ++next) {
      const double value = script[next].value;
      switch (script[next].control) {
      case Control::Enabled: voice.setEnabled(value > 0.5); break;
      case Control::Vowel: voice.setVowel(static_cast<std::int16_t>(value)); break;
      case Control::Glide: voice.setGlide(glideMilliseconds(glidePosition(value))); break;
      }
    }
    const std::int32_t stop = next < script.size() ? std::min(script[next].at, length) : length;
    voice.process(signal.data() + done, out.data() + done, stop - done);
    done = stop;
  }
  return out;
}

// A glide render's steps as changes: Glide, Enabled and Vowel at each step.
inline Script glideScript(const GlideRender& golden) {
  Script script;
  for (const GlideStep& step : golden.steps) {
    script.push_back({step.at, Control::Glide, step.glide});
    script.push_back({step.at, Control::Enabled, step.enabled ? 1.0 : 0.0});
    script.push_back({step.at, Control::Vowel, static_cast<double>(step.vowel)});
  }
  return script;
}

// Whether every glide of the render lies within the Glide control's range.
inline bool withinGlideControl(const GlideRender& golden) {
  return std::all_of(golden.steps.begin(), golden.steps.end(),
                     [](const GlideStep& step) { return step.glide <= longestGlide; });
}

inline std::vector<float> reversed(std::vector<float> signal) {
  std::reverse(signal.begin(), signal.end());
  return signal;
}

// Differing samples, by bit pattern.
inline std::size_t differing(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += bits(a[i]) != bits(b[i]);
  return count;
}

} // namespace plugin_suite

class PluginSuite : public ::testing::TestWithParam<PluginHostUnderTest*> {
protected:
  PluginHostUnderTest& host() { return *GetParam(); }
};

// Every golden render, in mono and in each channel of the stereo plugin
// (the render's signal in one, the other signal in the other), the vowel
// set at frame 0 and the rest left at the defaults (enabled, glide 0), in
// calls of random sizes, in place and apart, in every mode a host may leave
// on its thread, which each call hands back unchanged.
TEST_P(PluginSuite, EveryGoldenRenderToTheBitInMonoAndInEachStereoChannelInEveryHostMode) {
  using namespace plugin_suite;
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  std::uint32_t seed = 1;
  for (const CallerMode& mode : hostModes)
    for (const GoldenRender& golden : goldenRenders) {
      const int signal = static_cast<int>(golden.signal), other = 1 - signal;
      std::uint32_t otherHash = 0;
      for (const GoldenRender& sibling : goldenRenders)
        if (sibling.vowel == golden.vowel && sibling.sampleRate == golden.sampleRate &&
            static_cast<int>(sibling.signal) == other)
          otherHash = sibling.hash;
      SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                        << signal << ", host in " << mode.name << ", seed " << seed);
      const Buffers buffers = seed % 2 == 0 ? Buffers::InPlace : Buffers::Apart;
      const Script script = {{0, Control::Vowel, static_cast<double>(golden.vowel)}};
      const ScopedCallerMode hostMode(mode.mxcsr);
      const PluginRender mono =
          render(host(), monoPlugin, golden.sampleRate, {signals[signal]}, script, buffers, seed++);
      EXPECT_EQ(golden.hash, hashOf(mono.channels, 0));
      EXPECT_EQ(0, mono.modeChanges);
      const PluginRender stereo = render(host(), stereoPlugin, golden.sampleRate,
                                         {signals[signal], signals[other]}, script, buffers, seed++);
      EXPECT_EQ(golden.hash, hashOf(stereo.channels, 0));
      EXPECT_EQ(otherHash, hashOf(stereo.channels, 1));
      EXPECT_EQ(0, stereo.modeChanges);
    }
}

// Every glide render whose glides the Glide control reaches, its changes set
// at their frames inside calls of random sizes: in mono, and in each channel
// of the stereo plugin with the noise reversed in the other, which the
// voice's render of it must equal; in every host mode.
TEST_P(PluginSuite, EveryGlideRenderToTheBitWithChangesAtTheirFramesInEveryHostMode) {
  using namespace plugin_suite;
  for (const GlideRender& golden : glideRenders)
    if (!withinGlideControl(golden))
      std::cout << "[ skipped  ] \"" << golden.name << "\": a glide beyond the Glide control's "
                << longestGlide << " ms\n";
  std::uint32_t seed = 500;
  for (const CallerMode& mode : hostModes)
    for (const GlideRender& golden : glideRenders) {
      if (!withinGlideControl(golden)) continue;
      SCOPED_TRACE(::testing::Message() << golden.name << ", host in " << mode.name << ", seed " << seed);
      const Script script = glideScript(golden);
      const std::vector<float> noise = makeSignal(TestSignal::Noise, golden.length), other = reversed(noise);
      const std::uint32_t otherHash = hashSamples(voiceRender(golden.sampleRate, other, script));
      const Buffers buffers = seed % 2 == 0 ? Buffers::InPlace : Buffers::Apart;
      const ScopedCallerMode hostMode(mode.mxcsr);
      const PluginRender mono = render(host(), monoPlugin, golden.sampleRate, {noise}, script, buffers, seed++);
      EXPECT_EQ(golden.hash, hashOf(mono.channels, 0));
      const PluginRender left =
          render(host(), stereoPlugin, golden.sampleRate, {noise, other}, script, buffers, seed++);
      EXPECT_EQ(golden.hash, hashOf(left.channels, 0));
      EXPECT_EQ(otherHash, hashOf(left.channels, 1));
      const PluginRender right =
          render(host(), stereoPlugin, golden.sampleRate, {other, noise}, script, buffers, seed++);
      EXPECT_EQ(otherHash, hashOf(right.channels, 0));
      EXPECT_EQ(golden.hash, hashOf(right.channels, 1));
      EXPECT_EQ(0, mono.modeChanges + left.modeChanges + right.modeChanges);
    }
}

// One call of 512 frames with changes inside it: each is heard from its
// frame on, to the sample. The voice split at each change's frame gives the
// bits; split a frame earlier or later, it gives others (so the check can
// tell them apart).
TEST_P(PluginSuite, AChangeAtFrameKOfACallIsHeardFromSampleK) {
  using namespace plugin_suite;
  struct Case {
    const char* name;
    Script script;
  };
  const Case cases[] = {
      {"A to O at 1", {{1, Control::Vowel, 7}}},
      {"A to O at 100", {{100, Control::Vowel, 7}}},
      {"A to O at 511", {{511, Control::Vowel, 7}}},
      {"switched off at 300", {{300, Control::Enabled, 0}}},
      {"Off at 17", {{17, Control::Vowel, 0}}},
      {"glide 5 ms, A to EE at 64", {{0, Control::Glide, 5}, {64, Control::Vowel, 4}}},
      {"O at 50, EE at 51, switched off at 400",
       {{50, Control::Vowel, 7}, {51, Control::Vowel, 4}, {400, Control::Enabled, 0}}},
  };
  constexpr std::int32_t frames = 512;
  constexpr float rate = 44100.0f;
  const std::vector<float> noise = makeSignal(TestSignal::Noise, frames), other = reversed(noise);
  for (const Case& c : cases)
    for (const PluginIdentity* plugin : pluginIdentities) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << plugin->name);
      const Signals in = plugin->channelCount == 1 ? Signals{noise} : Signals{noise, other};
      std::unique_ptr<PluginUnderTest> instance = host().make(*plugin, rate);
      ASSERT_NE(nullptr, instance);
      for (const SettingChange& change : c.script) instance->set(change.at, change.control, change.value);
      Signals out = in;
      std::vector<const float*> from;
      std::vector<float*> to;
      for (std::size_t channel = 0; channel < in.size(); ++channel) {
        from.push_back(in[channel].data());
        to.push_back(out[channel].data());
      }
      instance->process(from.data(), to.data(), frames);
      const SettingChange& last = c.script.back();
      for (std::size_t channel = 0; channel < in.size(); ++channel) {
        EXPECT_EQ(0u, differing(voiceRender(rate, in[channel], c.script), out[channel])) << "channel " << channel;
        for (const std::int32_t shift : {-1, 1}) {
          Script shifted = c.script;
          shifted.back().at = last.at + shift;
          EXPECT_NE(0u, differing(voiceRender(rate, in[channel], shifted), out[channel]))
              << "the change heard from " << last.at + shift;
        }
      }
    }
}

// The settings, reached by changes inside calls, saved and restored into a
// fresh instance, sound as a fresh instance given them at frame 0, through
// a later vowel change (where a glide shows) too.
TEST_P(PluginSuite, AStateRestoredIntoAFreshInstanceSoundsAsTheSettingsSaved) {
  using namespace plugin_suite;
  struct Case {
    const char* name;
    Script settings; // each at frame 0 for the fresh instance, at `at` before saving
  };
  const Case cases[] = {
      {"the defaults", {}},
      {"O", {{0, Control::Vowel, 7}}},
      {"Off", {{0, Control::Vowel, 0}}},
      {"switched off on EE", {{0, Control::Enabled, 0}, {0, Control::Vowel, 4}}},
      {"UH, glide 30 ms", {{0, Control::Glide, 30}, {0, Control::Vowel, 10}}},
      {"I, glide 1000 ms", {{0, Control::Glide, 1000}, {0, Control::Vowel, 6}}},
      {"ER, glide 12.3456789 ms, switched off",
       {{0, Control::Glide, 12.3456789}, {0, Control::Vowel, 5}, {0, Control::Enabled, 0}}},
  };
  constexpr float rate = 48000.0f;
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 6000), other = reversed(noise);
  std::uint32_t seed = 700;
  for (const Case& c : cases)
    for (const PluginIdentity* plugin : pluginIdentities) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << plugin->name);
      const Signals in = plugin->channelCount == 1 ? Signals{noise} : Signals{noise, other};
      ModeWatch watch;
      std::vector<unsigned char> state;
      {
        std::unique_ptr<PluginUnderTest> saved = host().make(*plugin, rate);
        ASSERT_NE(nullptr, saved);
        // Other values first, then the defaults and the case's settings, inside calls.
        Script before = {{100, Control::Vowel, 2},     {100, Control::Glide, 3},   {100, Control::Enabled, 0},
                         {1234, Control::Vowel, 1},    {1234, Control::Glide, 0},  {1234, Control::Enabled, 1}};
        for (const SettingChange& setting : c.settings) before.push_back({1234, setting.control, setting.value});
        Signals out;
        play(*saved, in, before, Buffers::InPlace, seed++, out, watch);
        watch([&] { state = saved->saveState(); });
      }
      // A vowel change after the restore, heard through the glide restored.
      Script after = c.settings;
      after.push_back({2000, Control::Vowel, 3});
      Script restoredScript = {{2000, Control::Vowel, 3}};
      std::unique_ptr<PluginUnderTest> restored = host().make(*plugin, rate);
      ASSERT_NE(nullptr, restored);
      bool loaded = false;
      watch([&] { loaded = restored->loadState(state); });
      ASSERT_TRUE(loaded);
      Signals heard;
      play(*restored, in, restoredScript, Buffers::Apart, seed, heard, watch);
      const PluginRender expected = render(host(), *plugin, rate, in, after, Buffers::Apart, seed++);
      for (std::size_t channel = 0; channel < in.size(); ++channel)
        EXPECT_EQ(hashOf(expected.channels, channel), hashOf(heard, channel)) << "channel " << channel;
      EXPECT_EQ(0, watch.changes + expected.modeChanges);
    }
}

// A state cut short, or none at all, is refused; the instance plays as a
// fresh one.
TEST_P(PluginSuite, AStateCutShortIsRefused) {
  using namespace plugin_suite;
  constexpr float rate = 44100.0f;
  std::vector<unsigned char> state;
  {
    std::unique_ptr<PluginUnderTest> saved = host().make(monoPlugin, rate);
    ASSERT_NE(nullptr, saved);
    saved->set(0, Control::Vowel, 7);
    const float silence[1] = {};
    float out[1];
    const float* from[] = {silence};
    float* to[] = {out};
    saved->process(from, to, 1);
    state = saved->saveState();
  }
  ASSERT_FALSE(state.empty());
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  const std::uint32_t fresh = hashOf(render(host(), monoPlugin, rate, {noise}, {}, Buffers::InPlace, 9).channels, 0);
  for (const std::size_t length : {std::size_t{0}, state.size() / 2, state.size() - 1}) {
    SCOPED_TRACE(::testing::Message() << length << " of the state's " << state.size() << " bytes");
    std::unique_ptr<PluginUnderTest> instance = host().make(monoPlugin, rate);
    ASSERT_NE(nullptr, instance);
    EXPECT_FALSE(instance->loadState({state.begin(), state.begin() + static_cast<std::ptrdiff_t>(length)}));
    Signals out;
    ModeWatch watch;
    play(*instance, {noise}, {}, Buffers::InPlace, 9, out, watch);
    EXPECT_EQ(fresh, hashOf(out, 0));
  }
}

// Bypassed from the start, the output is the input to the bit, with or
// without a glide, subnormal samples included, in every host mode.
TEST_P(PluginSuite, BypassedTheOutputIsTheInputToTheBit) {
  using namespace plugin_suite;
  std::vector<float> subnormal = makeSignal(TestSignal::Noise, 3000);
  for (float& sample : subnormal) sample *= 1e-39f;
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  std::uint32_t seed = 900;
  for (const CallerMode& mode : hostModes)
    for (const double glide : {0.0, 30.0})
      for (const PluginIdentity* plugin : pluginIdentities) {
        SCOPED_TRACE(::testing::Message() << plugin->name << ", glide " << glide << ", host in " << mode.name);
        const Signals in = plugin->channelCount == 1 ? Signals{subnormal} : Signals{subnormal, noise};
        const Script script = {{0, Control::Glide, glide}, {0, Control::Enabled, 0}, {0, Control::Vowel, 4}};
        const Buffers buffers = seed % 2 == 0 ? Buffers::InPlace : Buffers::Apart;
        const ScopedCallerMode hostMode(mode.mxcsr);
        const PluginRender bypassed = render(host(), *plugin, 44100.0, in, script, buffers, seed++);
        ASSERT_EQ(in.size(), bypassed.channels.size());
        for (std::size_t channel = 0; channel < in.size(); ++channel)
          EXPECT_EQ(0u, differing(in[channel], bypassed.channels[channel])) << "channel " << channel;
        EXPECT_EQ(0, bypassed.modeChanges);
      }
}

// Switched off and on inside calls with a glide: the voice's cross-fade
// between the filtered and the dry signal, to the bit; with glide 0, the
// input from the very frame it is switched off.
TEST_P(PluginSuite, BypassSwitchedInsideCallsCrossFadesOverTheGlide) {
  using namespace plugin_suite;
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 5000), other = reversed(noise);
  constexpr float rate = 48000.0f;
  std::uint32_t seed = 950;
  for (const double glide : {0.0, 20.0})
    for (const PluginIdentity* plugin : pluginIdentities) {
      SCOPED_TRACE(::testing::Message() << plugin->name << ", glide " << glide);
      const Signals in = plugin->channelCount == 1 ? Signals{noise} : Signals{noise, other};
      const Script script = {{0, Control::Glide, glide},   {0, Control::Vowel, 3},
                             {1001, Control::Enabled, 0},  {2503, Control::Enabled, 1},
                             {2777, Control::Enabled, 0}, {4500, Control::Enabled, 1}};
      Signals expected;
      for (const std::vector<float>& signal : in) expected.push_back(voiceRender(rate, signal, script));
      PluginRender heard;
      {
        const ScopedCallerMode hostMode(flushToZero.mxcsr);
        heard = render(host(), *plugin, rate, in, script, Buffers::InPlace, seed++);
      }
      ASSERT_EQ(in.size(), heard.channels.size());
      for (std::size_t channel = 0; channel < in.size(); ++channel) {
        EXPECT_EQ(0u, differing(expected[channel], heard.channels[channel])) << "channel " << channel;
        if (glide == 0.0) {
          EXPECT_TRUE(std::equal(in[channel].begin() + 1001, in[channel].begin() + 2503,
                                 heard.channels[channel].begin() + 1001,
                                 [](float a, float b) { return bits(a) == bits(b); }))
              << "channel " << channel << " switched off";
        }
      }
    }
}

// A glide's length is glide * rate / 1000 samples, rounded: a glide one
// float below another can be a sample shorter. A host whose thread rounds
// toward zero (or down) must not shorten a glide typed in: the value's
// conversions (from text, to milliseconds) round as in the default mode.
// 12.34375 ms at 48 kHz is 592.5 samples, a glide of 593; one float below,
// 592. 12.3456789 ms is the value a user types.
TEST_P(PluginSuite, AGlideTypedInKeepsItsLengthInEveryHostMode) {
  using namespace plugin_suite;
  struct Case {
    double milliseconds;
    float rate;
  };
  const Case cases[] = {{12.34375, 48000.0f}, {12.3456789, 44100.0f}, {12.3456789, 48000.0f}};
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 2000);
  for (const Case& c : cases) {
    const auto glide = static_cast<float>(c.milliseconds);
    // The voice with that glide's float, the reference, from A to O at 500.
    const auto voiceWithGlide = [&](float milliseconds) {
      VowelFilterVoice voice(c.rate);
      voice.setGlide(milliseconds);
      std::vector<float> out(noise.size());
      voice.process(noise.data(), out.data(), 500);
      voice.setVowel(7);
      voice.process(noise.data() + 500, out.data() + 500, static_cast<std::int32_t>(noise.size()) - 500);
      return out;
    };
    const std::vector<float> expected = voiceWithGlide(glide);
    if (c.milliseconds == 12.34375) {
      ASSERT_NE(0u, differing(expected, voiceWithGlide(std::nextafter(glide, 0.0f))))
          << "a glide one float shorter sounds the same: the case cannot tell";
    }
    const Script script = {{0, Control::Glide, c.milliseconds}, {500, Control::Vowel, 7}};
    std::uint32_t seed = 1000;
    for (const CallerMode& mode : hostModes) {
      SCOPED_TRACE(::testing::Message() << c.milliseconds << " ms at " << c.rate << " Hz, host in " << mode.name);
      const ScopedCallerMode hostMode(mode.mxcsr);
      const PluginRender heard = render(host(), monoPlugin, c.rate, {noise}, script, Buffers::InPlace, seed++);
      ASSERT_EQ(1u, heard.channels.size());
      EXPECT_EQ(0u, differing(expected, heard.channels[0]));
      EXPECT_EQ(0, heard.modeChanges);
    }
  }
}

// A NaN or an infinity in the input fills the memories it passes through;
// the calls after it are finite again, and in the stereo plugin it never
// reaches the other channel.
TEST_P(PluginSuite, AfterANonFiniteInputTheOutputIsFiniteAgainAndTheOtherChannelUntouched) {
  using namespace plugin_suite;
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000), other = reversed(noise);
  for (const float value : values)
    for (const PluginIdentity* plugin : pluginIdentities) {
      SCOPED_TRACE(::testing::Message() << "input " << value << ", " << plugin->name);
      std::vector<float> broken = noise;
      broken[100] = value;
      const Signals in = plugin->channelCount == 1 ? Signals{broken} : Signals{broken, other};
      const Script script = {{0, Control::Vowel, 3}};
      const PluginRender heard = render(host(), *plugin, 44100.0, in, script, Buffers::InPlace, 11);
      ASSERT_EQ(in.size(), heard.channels.size());
      const std::vector<float>& out = heard.channels[0];
      EXPECT_FALSE(std::isfinite(out[100])) << "the input reached no output";
      EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](float sample) { return std::isfinite(sample); }));
      if (in.size() == 2) {
        EXPECT_EQ(0u, differing(voiceRender(44100.0f, other, script), heard.channels[1]));
      }
    }
}

// A rate the filter cannot run at gives no instance: not finite, 0 or
// below, or beyond float's range.
TEST_P(PluginSuite, MakesNoInstanceAtARateItCannotFilterAt) {
  struct Rate {
    double value;
    bool usable;
  };
  const Rate rates[] = {{44100, true},
                        {1, true},
                        {std::numeric_limits<float>::max(), true},
                        {0, false},
                        {-0.0, false},
                        {-44100, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false},
                        {1e300, false},
                        {std::numeric_limits<float>::max() * 1.0000001, false}};
  for (const Rate& rate : rates)
    for (const PluginIdentity* plugin : pluginIdentities)
      EXPECT_EQ(rate.usable, host().make(*plugin, rate.value) != nullptr) << plugin->name << " at " << rate.value;
}
