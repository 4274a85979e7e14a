// The LV2 plugin as lilv loads it from the build tree: the golden renders to
// the bit, and renders with control changes between runs equal to the
// module's through modhost, in-process and, where the build is given a win32
// build (VOWEL_FILTER_WIN32_BUILD), as modhost.exe with vowel_filter.dll under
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
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "modhost/modhost_cli.h"
#include "modhost/wav_file.h"
#include "tests/lv2/lilv_host.h"
#include "tests/support/bits.h"
#include "tests/support/caller_mode.h"
#include "tests/support/golden_renders.h"
#include "tests/support/library_under_test.h"

namespace {

const CallerMode& flushToZero = callerModes[1];

// A control's new value from `frame` on. `control` is named as modhost names
// the module's pin; a Vowel value is the vowel's number.
struct ControlChange {
  std::int64_t frame;
  const char* control; // "Gain" or "Vowel"
  float value;
};

struct PluginRender {
  std::vector<float> out;
  int callerModeChanges = 0; // runs that handed the caller back another MXCSR
};

// Random block sizes, 0 among them, each at most `left`: mostly small, some
// up to a few hundred samples.
class BlockSizes {
public:
  explicit BlockSizes(std::uint32_t seed) : random(seed) {}
  std::uint32_t next(std::uint32_t left) {
    const std::uint32_t kind = random() % 8;
    const std::uint32_t size = kind == 0 ? 0 : kind < 5 ? random() % 17 : random() % 700;
    return size < left ? size : left;
  }

private:
  std::mt19937 random;
};

// `signal` through a new instance at `rate`: the changes at frame 0 set the
// controls before the first run, each later one (before the signal's end)
// lands between two runs at its frame, and the runs between take random block
// sizes. In place, or from the
// input buffer into another.
PluginRender renderThroughPlugin(const LilvBundle& bundle, double rate, const std::vector<float>& signal,
                                 const std::vector<ControlChange>& changes, bool inPlace, std::uint32_t seed) {
  PluginInstance instance(bundle, rate);
  BlockSizes sizes(seed);
  PluginRender render;
  render.out = signal;
  const std::vector<float> in = signal;
  const auto length = static_cast<std::int64_t>(signal.size());
  std::size_t next = 0;
  for (std::int64_t done = 0; done < length;) {
    for (; next < changes.size() && changes[next].frame == done; ++next)
      (std::string(changes[next].control) == "Gain" ? instance.gain : instance.vowel) = changes[next].value;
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

TEST(Lv2Plugin, TheBundleDescribesThePluginByItsUri) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  EXPECT_EQ(4u, lilv_plugin_get_num_ports(bundle.plugin));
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

// Control changes as users make them, each a case of the switching rules:
// the vowel alone decides at the start, then whichever control changed last;
// when both change at one frame, the vowel decides (the automation names it
// last, so that the module hears it last).
struct ControlScript {
  const char* name;
  float sampleRate;
  std::vector<ControlChange> changes;
};

const ControlScript controlScripts[] = {
    {"a vowel at the start, Gain off and on, other vowels, Off, Gain on again",
     48000.0f,
     {{0, "Vowel", 7},
      {3000, "Gain", 1},
      {5000, "Gain", 0.05f},
      {7001, "Vowel", 4},
      {9000, "Vowel", 0},
      {11000, "Gain", 0.5f},
      {13000, "Gain", 0.1f},
      {14500, "Gain", 0.0999f}}},
    {"Gain on at the start with the vowel Off, then on again before any vowel (silence), then vowels",
     44100.0f,
     {{0, "Gain", 1},
      {2000, "Gain", 0.2f},
      {4000, "Vowel", 1},
      {6000, "Gain", 0},
      {8000, "Vowel", 10},
      {12000, "Vowel", 5}}},
    {"both controls at one frame: the vowel decides",
     96000.0f,
     {{0, "Vowel", 2},
      {4000, "Gain", 1},
      {4000, "Vowel", 0},
      {8000, "Gain", 0},
      {8000, "Vowel", 9},
      {12000, "Gain", 0},
      {12000, "Vowel", 3}}},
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

TEST(Lv2Plugin, ControlChangesBetweenRunsGiveTheModulesRenderThroughModhost) {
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

TEST(Lv2Plugin, ControlChangesBetweenRunsGiveTheDllsRenderThroughModhostExeUnderWine) {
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
  // The value at the start and as a change, around changes to E and Gain on.
  const auto script = [](float value) {
    return std::vector<ControlChange>{
        {0, "Vowel", value}, {2000, "Vowel", 3}, {4000, "Vowel", value}, {6000, "Gain", 1}};
  };
  for (const VowelValue& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vowel value " << c.value);
    const PluginRender given = renderThroughPlugin(bundle, 44100.0, noise, script(c.value), true, 7);
    const PluginRender expected = renderThroughPlugin(bundle, 44100.0, noise, script(c.vowel), true, 7);
    EXPECT_EQ(hashSamples(expected.out), hashSamples(given.out));
  }
}

TEST(Lv2Plugin, ActivatingAgainStartsAFreshFilterThatTheVowelAloneDecides) {
  const LilvBundle bundle;
  ASSERT_NE(nullptr, bundle.plugin);
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  PluginInstance instance(bundle, 48000.0);
  std::vector<float> first(noise.size()), second(noise.size());
  instance.vowel = 8;
  instance.connectAudio(noise.data(), first.data());
  instance.run(1000);
  instance.connectAudio(noise.data() + 1000, first.data() + 1000);
  instance.run(2000);
  // Gain on before activating again: the first run after it lets the vowel alone decide.
  instance.gain = 1;
  instance.activateAgain();
  instance.connectAudio(noise.data(), second.data());
  instance.run(3000);
  EXPECT_EQ(hashSamples(first), hashSamples(second));

  // With the vowel Off the filter stays off, Gain on as it is.
  instance.vowel = 0;
  instance.activateAgain();
  instance.run(3000);
  EXPECT_EQ(hashSamples(noise), hashSamples(second));
}

} // namespace
