// The LV2 plugin as lilv loads it from the build tree: the golden renders to
// the bit; its controls as state (every setting of Enabled and Vowel, reached
// in any order or restored into a fresh instance, sounds as that setting
// does); vowel changes between runs equal to the module's through modhost,
// in-process and, where the build is given a win32 build
// (VOWEL_FILTER_WIN32_BUILD), as modhost.exe with vowel_filter.dll under
// wine. The plugin runs in blocks of random sizes, 0 among them, in place or
// from a buffer of its own, with the calling thread in flush-to-zero and
// denormals-are-zero or another mode a host may leave it in.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/vowels.h"
#include "modhost/modhost_cli.h"
#include "modhost/wav_file.h"
#include "tests/lv2/lilv_host.h"
#include "tests/support/bits.h"
#include "tests/support/block_sizes.h"
#include "tests/support/caller_mode.h"
#include "tests/support/glide_renders.h"
#include "tests/support/golden_renders.h"
#include "tests/support/library_under_test.h"

namespace {

const CallerMode& flushToZero = callerModes[1];

// A control's new value from `frame` on. A Vowel value is the vowel's
// number, named as modhost names the module's pin.
struct ControlChange {
  std::int64_t frame;
  const char* control; // "Enabled", "Vowel" or "Glide"
  float value;
};

struct PluginRender {
  std::vector<float> out;
  int callerModeChanges = 0; // runs that handed the caller back another MXCSR
};

// `signal` through a new instance at `rate`: the changes at frame 0 set the
// controls before the first run, each later one (before the signal's end)
// lands between two runs at its frame, and the runs between take random block
// sizes. In place, or from the
// input buffer into another.
PluginRender renderThroughPlugin(const LilvBundle& bundle, double rate, const std::vector<float>& signal,
                                 const std::vector<ControlChange>& changes, bool inPlace, std::uint32_t seed,
                                 PluginInstance::GlidePort glidePort = PluginInstance::GlidePort::Connected) {
  PluginInstance instance(bundle, rate, glidePort);
  BlockSizes sizes(seed);
  PluginRender render;
  render.out = signal;
  const std::vector<float> in = signal;
  const auto length = static_cast<std::int64_t>(signal.size());
  std::size_t next = 0;
  for (std::int64_t done = 0; done < length;) {
    for (; next < changes.size() && changes[next].frame == done; ++next)
      (std::string(changes[next].control) == "Enabled" ? instance.enabled
       : std::string(changes[next].control) == "Glide" ? instance.glide
                                                       : instance.vowel) = changes[next].value;
    const std::int64_t stop = next < changes.size() ? changes[next].frame : length;
    const std::uint32_t count = sizes.next(static_cast<std::uint32_t>(stop - done));
    const std::uint32_t before = _mm_getcsr();
    instance.connectAudio(inPlace ? render.out.data() + done : in.data() + done, render.out.data() + done);
    instance.run(count);
    render.callerModeChanges += _mm_getcsr() != before;
    done += count;
  }
  return render;
}

TEST(Lv2Plugin, TheBundleDescribesBothPluginsByTheirUris) {
  for (const Lv2Plugin* ports : lv2Plugins) {
    const LilvBundle bundle(*ports);
    ASSERT_NE(nullptr, bundle.plugin) << ports->identity.lv2Uri;
    EXPECT_EQ(ports->portCount, lilv_plugin_get_num_ports(bundle.plugin)) << ports->identity.lv2Uri;
  }
}

TEST(Lv2Plugin, EveryGoldenRenderToTheBitInRandomBlocksInPlaceInEveryCallerMode) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  std::uint32_t seed = 1;
  for (const CallerMode& mode : callerModes)
    for (const GoldenRender& golden : goldenRenders) {
      SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                        << static_cast<int>(golden.signal) << ", caller in " << mode.name
                                        << ", seed " << seed);
      const ScopedCallerMode callerMode(mode.mxcsr);
      const PluginRender render =
          renderThroughPlugin(bundle, golden.sampleRate, signals[static_cast<int>(golden.signal)],
                              {{0, "Vowel", static_cast<float>(golden.vowel)}}, true, seed++);
      EXPECT_EQ(golden.hash, hashSamples(render.out));
      EXPECT_EQ(0, render.callerModeChanges);
    }
}

// Vowel changes as users automate them, with the plugin enabled: the module
// gives the same bits for them (a vowel engages it tuned afresh, Off bypasses
// it), through its Vowel pin alone.
struct ControlScript {
  const char* name;
  float sampleRate;
  std::vector<ControlChange> changes;
};

const ControlScript controlScripts[] = {
    {"a vowel at the start, other vowels, Off, a vowel again",
     48000.0f,
     {{0, "Vowel", 7}, {3000, "Vowel", 4}, {7001, "Vowel", 0}, {9000, "Vowel", 10}, {13000, "Vowel", 6}}},
    {"Off at the start, then vowels a few samples apart",
     44100.0f,
     {{0, "Vowel", 0}, {2000, "Vowel", 1}, {2001, "Vowel", 2}, {2003, "Vowel", 5}, {8000, "Vowel", 0},
      {12000, "Vowel", 9}}},
    {"every vowel in turn",
     96000.0f,
     {{0, "Vowel", 1}, {1500, "Vowel", 2}, {3000, "Vowel", 3}, {4500, "Vowel", 4}, {6000, "Vowel", 5},
      {7500, "Vowel", 6}, {9000, "Vowel", 7}, {10500, "Vowel", 8}, {12000, "Vowel", 9}, {13500, "Vowel", 10}}},
};

constexpr std::int64_t scriptFrames = 16384;

// The signals, one a channel: noise, and an impulse whose decay runs through
// subnormal values.
std::vector<std::vector<float>> scriptSignals() {
  return {makeSignal(TestSignal::Noise, scriptFrames), makeSignal(TestSignal::Impulse, scriptFrames)};
}

const std::filesystem::path testFolder = std::filesystem::absolute("lv2_test_files");

std::string automationJson(const std::vector<ControlChange>& changes) {
  std::ostringstream json;
  json << "[";
  for (std::size_t i = 0; i < changes.size(); ++i)
    json << (i > 0 ? ",\n " : "") << "{\"at\": " << changes[i].frame << ", \"pin\": \"" << changes[i].control
         << "\", \"value\": " << changes[i].value << "}";
  json << "]\n";
  return json.str();
}

// The channels as a 32-bit float WAV file.
void writeWav(const std::filesystem::path& path, const std::vector<std::vector<float>>& channels, float rate) {
  WavFormat format;
  format.encoding = SampleEncoding::Float;
  format.bitsPerSample = 32;
  format.channels = static_cast<std::uint16_t>(channels.size());
  format.channelMask = defaultChannelMask(format.channels);
  format.sampleRate = static_cast<std::uint32_t>(rate);
  std::vector<float> interleaved;
  for (std::size_t i = 0; i < channels[0].size(); ++i)
    for (const auto& channel : channels) interleaved.push_back(channel[i]);
  std::ofstream out(path, std::ios::binary);
  WavWriter writer(out, format, path.string(), true);
  writer.write(interleaved.data(), static_cast<std::int32_t>(channels[0].size()));
  writer.finish();
}

// A WAV file's channels.
std::vector<std::vector<float>> readWav(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  WavReader reader(in, path.string());
  const std::uint16_t channelCount = reader.format().channels;
  std::vector<std::vector<float>> channels(channelCount);
  std::vector<float> frames(1024u * channelCount);
  while (const std::int32_t count = reader.read(frames.data(), 1024))
    for (std::int32_t i = 0; i < count; ++i)
      for (std::uint16_t c = 0; c < channelCount; ++c) channels[c].push_back(frames[i * channelCount + c]);
  return channels;
}

// Writes the script's input and automation files; the arguments of a modhost
// process command that renders them into `output`.
std::vector<std::string> modhostProcess(const ControlScript& script, const std::string& output) {
  std::filesystem::create_directories(testFolder);
  const std::string stem = (testFolder / ("script" + std::to_string(&script - controlScripts))).string();
  writeWav(stem + ".wav", scriptSignals(), script.sampleRate);
  std::ofstream(stem + ".json") << automationJson(script.changes);
  return {"process", "vowel_filter.dll", stem + ".wav", stem + "-" + output, "--automation", stem + ".json",
          "--no-sleep", "--float", "--overwrite", "-q", "--block-size", "300"};
}

// Renders the script's signals through the plugin, each channel twice (in
// place and not) with the caller in flush-to-zero and denormals-are-zero, and
// expects each render to equal the reference's channel to the bit.
void expectPluginMatches(const ControlScript& script, const std::vector<std::vector<float>>& reference,
                         const char* referenceName) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const auto signals = scriptSignals();
  ASSERT_EQ(signals.size(), reference.size());
  std::uint32_t seed = 100;
  for (std::size_t channel = 0; channel < signals.size(); ++channel)
    for (const bool inPlace : {true, false}) {
      const ScopedCallerMode callerMode(flushToZero.mxcsr);
      const PluginRender render =
          renderThroughPlugin(bundle, script.sampleRate, signals[channel], script.changes, inPlace, seed++);
      ASSERT_EQ(reference[channel].size(), render.out.size());
      std::size_t differing = 0;
      for (std::size_t i = 0; i < render.out.size(); ++i) differing += bits(render.out[i]) != bits(reference[channel][i]);
      EXPECT_EQ(0u, differing) << script.name << ", channel " << channel << (inPlace ? ", in place" : "");
      std::cout << "[ compared ] " << referenceName << ", " << script.name << ", channel " << channel
                << (inPlace ? ", in place" : ", apart") << ": " << render.out.size() << " samples, " << differing
                << " differ\n";
    }
}

TEST(Lv2Plugin, VowelChangesBetweenRunsGiveTheModulesRenderThroughModhost) {
  for (const ControlScript& script : controlScripts) {
    SCOPED_TRACE(script.name);
    std::ostringstream out, err;
    std::istringstream in;
    Console console{in, out, err, false, false};
    const auto args = modhostProcess(script, "module.wav");
    ASSERT_EQ(0, runModhost(args, console, openLibraryUnderTest)) << err.str();
    expectPluginMatches(script, readWav(args[3]), "modhost in-process");
  }
}

TEST(Lv2Plugin, VowelChangesBetweenRunsGiveTheDllsRenderThroughModhostExeUnderWine) {
  const std::filesystem::path win32Build = VOWEL_FILTER_WIN32_BUILD;
  if (win32Build.empty()) GTEST_SKIP() << "this build is given no win32 build to compare with";
  for (const ControlScript& script : controlScripts) {
    SCOPED_TRACE(script.name);
    const auto args = modhostProcess(script, "dll.wav");
    std::string command = "cd '" + win32Build.string() + "' && '" PROJECT_SOURCE_DIR "/scripts/wine-run' ./modhost.exe";
    for (const std::string& arg : args) command += " '" + arg + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    expectPluginMatches(script, readWav(args[3]), "modhost.exe with vowel_filter.dll");
  }
}

// A vowel value that is not a vowel's number, and the vowel it selects.
struct VowelValue {
  float value;
  float vowel;
};

TEST(Lv2Plugin, AVowelValueSelectsTheNearestVowelAndAnythingElseIsOff) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const VowelValue cases[] = {{0.49f, 0}, {0.5f, 1}, {6.7f, 7}, {9.5f, 10}, {10.49f, 10}, {10.5f, 0},
                              {11, 0},    {-0.49f, 0}, {-0.5f, 0}, {-1, 0}, {1e9f, 0},    {nan, 0},
                              {infinity, 0}, {-infinity, 0}};
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 8000);
  // The value at the start and as a change, around changes to E.
  const auto script = [](float value) {
    return std::vector<ControlChange>{{0, "Vowel", value}, {2000, "Vowel", 3}, {4000, "Vowel", value}};
  };
  for (const VowelValue& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vowel value " << c.value);
    const PluginRender given = renderThroughPlugin(bundle, 44100.0, noise, script(c.value), true, 7);
    const PluginRender expected = renderThroughPlugin(bundle, 44100.0, noise, script(c.vowel), true, 7);
    EXPECT_EQ(hashSamples(expected.out), hashSamples(given.out));
  }
}

// The golden renders of glides, each step's controls set before the run that
// starts at its sample and the runs between of random sizes, in place, with
// the caller in flush-to-zero and denormals-are-zero.
TEST(Lv2Plugin, EveryGlideRenderToTheBitInRandomBlocks) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  std::uint32_t seed = 500;
  for (const GlideRender& golden : glideRenders) {
    SCOPED_TRACE(golden.name);
    std::vector<ControlChange> changes;
    for (const GlideStep& step : golden.steps) {
      changes.push_back({step.at, "Glide", step.glide});
      changes.push_back({step.at, "Enabled", step.enabled ? 1.0f : 0.0f});
      changes.push_back({step.at, "Vowel", static_cast<float>(step.vowel)});
    }
    const ScopedCallerMode callerMode(flushToZero.mxcsr);
    const PluginRender render = renderThroughPlugin(bundle, golden.sampleRate,
                                                    makeSignal(TestSignal::Noise, golden.length), changes, true, seed++);
    EXPECT_EQ(golden.hash, hashSamples(render.out));
    EXPECT_EQ(0, render.callerModeChanges);
  }
}

// A host that knows only the four ports of the first release, or a session
// saved before Glide existed, leaves the port unconnected: it plays as glide 0.
TEST(Lv2Plugin, AnUnconnectedGlidePlaysAsGlideZero) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  for (const ControlScript& script : controlScripts) {
    SCOPED_TRACE(script.name);
    const std::vector<float> noise = makeSignal(TestSignal::Noise, scriptFrames);
    const PluginRender unconnected = renderThroughPlugin(bundle, script.sampleRate, noise, script.changes, true, 3,
                                                         PluginInstance::GlidePort::Unconnected);
    std::vector<ControlChange> glideZero = script.changes, glideOn = script.changes;
    glideZero.insert(glideZero.begin(), {0, "Glide", 0});
    glideOn.insert(glideOn.begin(), {0, "Glide", 30});
    EXPECT_EQ(hashSamples(renderThroughPlugin(bundle, script.sampleRate, noise, glideZero, true, 3).out),
              hashSamples(unconnected.out));
    EXPECT_NE(hashSamples(renderThroughPlugin(bundle, script.sampleRate, noise, glideOn, true, 3).out),
              hashSamples(unconnected.out));
  }
}

// How the controls reach a setting: one after the other with a run between
// (either first), both between two runs, or set before the first run of a
// fresh instance, as a host restores a saved session.
enum class Order { EnabledFirst, VowelFirst, Together, Restored };
constexpr const char* orderNames[] = {"enabled first", "vowel first", "together", "restored"};

// The golden render's noise at 44.1 kHz, in random blocks, after the controls
// have reached `enabled` and `vowel` in `order` from the other switch position
// and another vowel, with noise run through the plugin before and between.
std::vector<float> renderAfter(const LilvBundle& bundle, float enabled, std::int16_t vowel, Order order,
                               std::uint32_t seed) {
  PluginInstance instance(bundle, 44100.0);
  std::vector<float> before = makeSignal(TestSignal::Noise, 3000);
  const auto runSome = [&] {
    instance.connectAudio(before.data(), before.data());
    instance.run(static_cast<std::uint32_t>(before.size()));
  };
  if (order == Order::Restored) {
    instance.enabled = enabled;
    instance.vowel = vowel;
  } else {
    instance.enabled = enabled > 0 ? 0.0f : 1.0f;
    instance.vowel = vowel == 1 ? 7 : 1;
    runSome();
    if (order == Order::EnabledFirst) instance.enabled = enabled, runSome(), instance.vowel = vowel;
    if (order == Order::VowelFirst) instance.vowel = vowel, runSome(), instance.enabled = enabled;
    if (order == Order::Together) instance.enabled = enabled, instance.vowel = vowel;
  }
  std::vector<float> out = makeSignal(TestSignal::Noise);
  BlockSizes sizes(seed);
  for (std::uint32_t done = 0; done < out.size();) {
    const std::uint32_t count = sizes.next(static_cast<std::uint32_t>(out.size()) - done);
    instance.connectAudio(out.data() + done, out.data() + done);
    instance.run(count);
    done += count;
  }
  return out;
}

TEST(Lv2Plugin, EverySettingSoundsAsItShowsReachedInAnyOrderOrRestored) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const std::uint32_t dry = hashSamples(makeSignal(TestSignal::Noise));
  std::uint32_t seed = 300;
  std::cout << "[ state    ] enabled  vowel  " << orderNames[0] << " / " << orderNames[1] << " / " << orderNames[2]
            << " / " << orderNames[3] << '\n';
  for (const float enabled : {0.0f, 1.0f})
    for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel) {
      // Filtered to the module's bits for that vowel, or bypassed to the input's.
      std::uint32_t expected = dry;
      if (enabled > 0 && vowel != vowelOff)
        for (const GoldenRender& golden : goldenRenders)
          if (golden.vowel == vowel && golden.sampleRate == 44100.0f && golden.signal == TestSignal::Noise)
            expected = golden.hash;
      std::string row;
      for (const Order order : {Order::EnabledFirst, Order::VowelFirst, Order::Together, Order::Restored}) {
        const std::uint32_t heard = hashSamples(renderAfter(bundle, enabled, vowel, order, seed++));
        EXPECT_EQ(expected, heard) << "enabled " << enabled << ", vowel " << vowelNames[vowel] << ", "
                                   << orderNames[static_cast<int>(order)];
        row += heard != expected ? " WRONG" : expected == dry ? " bypass" : " filtered";
      }
      std::cout << "[ state    ] " << (enabled > 0 ? "on " : "off") << "      " << vowelNames[vowel] << "    " << row
                << '\n';
    }
}

// A control value between the toggle's positions: above 0 is on, 0 and below
// (and not a number) off, as LV2 has it for toggles.
TEST(Lv2Plugin, TheEnabledSwitchIsOnAboveZero) {
  struct Position {
    float value;
    bool on;
  };
  const Position positions[] = {{1, true},   {0.5f, true},  {1e-30f, true}, {2, true},
                                {0, false},  {-0.0f, false}, {-1, false},   {std::numeric_limits<float>::quiet_NaN(), false}};
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 2000);
  for (const Position& position : positions) {
    SCOPED_TRACE(::testing::Message() << "enabled " << position.value);
    const PluginRender given = renderThroughPlugin(bundle, 48000.0, noise, {{0, "Enabled", position.value}}, true, 9);
    const PluginRender expected =
        renderThroughPlugin(bundle, 48000.0, noise, {{0, "Enabled", position.on ? 1.0f : 0.0f}}, true, 9);
    EXPECT_EQ(hashSamples(expected.out), hashSamples(given.out));
  }
  // and the two positions differ, with the default vowel A
  EXPECT_NE(hashSamples(renderThroughPlugin(bundle, 48000.0, noise, {}, true, 9).out), hashSamples(noise));
}

// Activated again after a render, with the controls then as they were or
// changed, the plugin sounds as a fresh instance with those controls.
TEST(Lv2Plugin, ActivatingAgainStartsAsAFreshInstance) {
  struct Case {
    const char* name;
    float enabled;
    float vowel;
  };
  const Case cases[] = {{"controls unchanged", 1, 8}, {"another vowel", 1, 3}, {"disabled", 0, 8}, {"Off", 1, 0}};
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginInstance instance(bundle, 48000.0);
    instance.vowel = 8;
    std::vector<float> scratch(noise.size());
    instance.connectAudio(noise.data(), scratch.data());
    instance.run(1000);
    instance.activateAgain();
    instance.enabled = c.enabled;
    instance.vowel = c.vowel;
    std::vector<float> again(noise.size());
    instance.connectAudio(noise.data(), again.data());
    instance.run(static_cast<std::uint32_t>(noise.size()));

    PluginInstance fresh(bundle, 48000.0);
    fresh.enabled = c.enabled;
    fresh.vowel = c.vowel;
    std::vector<float> expected(noise.size());
    fresh.connectAudio(noise.data(), expected.data());
    fresh.run(static_cast<std::uint32_t>(noise.size()));
    EXPECT_EQ(hashSamples(expected), hashSamples(again));
  }
}

// A NaN or an infinity in the input fills the memories it passes through; the
// plugin clears them after the run that brought it, as the module does after
// its processing call, so that every later run is finite again.
TEST(Lv2Plugin, ARunAfterANonFiniteInputIsFiniteAgain) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  for (const float value : values) {
    SCOPED_TRACE(::testing::Message() << "input " << value);
    PluginInstance instance(bundle, 44100.0);
    instance.vowel = 3;
    std::vector<float> block = makeSignal(TestSignal::Noise, 256);
    block[100] = value;
    instance.connectAudio(block.data(), block.data());
    instance.run(static_cast<std::uint32_t>(block.size()));
    EXPECT_FALSE(std::isfinite(block[255])) << "the input reached the output";
    std::vector<float> after = makeSignal(TestSignal::Noise, 2000);
    instance.connectAudio(after.data(), after.data());
    instance.run(static_cast<std::uint32_t>(after.size()));
    std::size_t nonFinite = 0;
    for (const float sample : after) nonFinite += !std::isfinite(sample);
    EXPECT_EQ(0u, nonFinite);
  }
}

// LV2 gives any double as the rate; the plugin makes no instance at one it
// cannot filter at.
TEST(Lv2Plugin, InstantiatesOnlyAtAFinitePositiveRateWithinFloatsRange) {
  struct Rate {
    double value;
    bool instantiates;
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
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  for (const Rate& rate : rates) {
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin, rate.value, nullptr);
    EXPECT_EQ(rate.instantiates, instance != nullptr) << "rate " << rate.value;
    if (instance != nullptr) lilv_instance_free(instance);
  }
}

} // namespace
