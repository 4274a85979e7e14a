// The VST3 plugin as a DAW loads it from the build's bundle (VST3_BUNDLE,
// relative to the build folder), through the tests' own host
// (vst3_host.h): the factory's classes with their pinned ids; the
// parameters as hosts list and show them; every golden render and glide
// render to the bit, mono and in each channel of the stereo class with
// another signal in the other channel, in random blocks with the parameter
// changes at their sample offsets inside them; parameter points inside a
// block against the block split at them; state saved and restored into a
// fresh instance; bypass to the input's bits and its cross-fade; the host's
// floating-point modes, the conversion of a typed glide included; the rates
// the plugin refuses.

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/vowel_filter_voice.h"
#include "dsp/vowels.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "plugin/ring_out.h"
#include "tests/support/bits.h"
#include "tests/support/caller_mode.h"
#include "tests/support/glide_renders.h"
#include "tests/support/golden_renders.h"
#include "tests/vst3/vst3_host.h"

namespace {

const std::string bundle = VST3_BUNDLE;

// Each class id's 16 bytes as each system lays them out, and the string
// both give (the validator prints it; a session stores it).
struct PinnedClassId {
  const PluginIdentity& identity;
  std::uint8_t linux[16];
  std::uint8_t windows[16];
  const char* string;
};
const PinnedClassId pinnedClassIds[] = {
    {monoPlugin,
     {0xC8, 0xD1, 0x16, 0x91, 0x7C, 0x5E, 0x5D, 0x73, 0x99, 0x5E, 0xCE, 0xF5, 0x8A, 0xE5, 0x63, 0xAD},
     {0x91, 0x16, 0xD1, 0xC8, 0x5E, 0x7C, 0x73, 0x5D, 0x99, 0x5E, 0xCE, 0xF5, 0x8A, 0xE5, 0x63, 0xAD},
     "C8D116917C5E5D73995ECEF58AE563AD"},
    {stereoPlugin,
     {0x35, 0xC1, 0xDE, 0x1A, 0xC9, 0x98, 0x59, 0xF4, 0xBD, 0xCF, 0x5A, 0x97, 0x77, 0xB2, 0xA3, 0x0F},
     {0x1A, 0xDE, 0xC1, 0x35, 0x98, 0xC9, 0xF4, 0x59, 0xBD, 0xCF, 0x5A, 0x97, 0x77, 0xB2, 0xA3, 0x0F},
     "35C1DE1AC99859F4BDCF5A9777B2A30F"},
};

const std::uint8_t* classIdBytes(const PinnedClassId& pinned) {
#if defined(_WIN32)
  return pinned.windows;
#else
  return pinned.linux;
#endif
}

const PinnedClassId& pinnedFor(const PluginIdentity& identity) {
  return &identity == &monoPlugin ? pinnedClassIds[0] : pinnedClassIds[1];
}

// A class id's string as VST3 prints it on this system: on Windows from the
// GUID's fields (a 32-bit and two 16-bit numbers, little-endian, then eight
// bytes), elsewhere the bytes in order.
std::string classIdString(const std::uint8_t* bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  const auto putByte = [&](std::uint8_t byte) { text += hex[byte >> 4], text += hex[byte & 15]; };
#if defined(_WIN32)
  for (int i : {3, 2, 1, 0, 5, 4, 7, 6}) putByte(bytes[i]);
  for (int i = 8; i < 16; ++i) putByte(bytes[i]);
#else
  for (int i = 0; i < 16; ++i) putByte(bytes[i]);
#endif
  return text;
}

std::string utf8(const std::int16_t* text) {
  std::string result;
  for (; *text != 0; ++text) result += static_cast<char>(*text);
  return result;
}

// A parameter's new normalized value from sample `at` of the signal on.
struct Change {
  std::int64_t at;
  v3_param_id id;
  double value;
};

double vowelValue(std::int16_t vowel) { return static_cast<double>(vowel) / lastVowel; }

// Random block sizes, 0 among them (a flush: parameter points, no audio),
// each at most `left`: mostly small, some up to a few hundred samples.
class BlockSizes {
public:
  explicit BlockSizes(std::uint32_t seed) : random(seed) {}
  std::int32_t next(std::int64_t left) {
    const std::uint32_t kind = random() % 8;
    const std::int64_t size = kind == 0 ? 0 : kind < 5 ? random() % 17 : random() % 700;
    return static_cast<std::int32_t>(size < left ? size : left);
  }

private:
  std::mt19937 random;
};

// `signals` (a channel each) through `instance` in random blocks, in place or
// from the input buffers into others: each change goes to the block that
// holds its sample, as a point at its offset there; a change at a block's
// first sample may come in an empty block before it instead.
std::vector<std::vector<float>> renderThrough(Vst3Instance& instance, const std::vector<std::vector<float>>& signals,
                                              const std::vector<Change>& changes, std::uint32_t seed,
                                              bool inPlace) {
  std::vector<std::vector<float>> out = signals;
  const auto length = static_cast<std::int64_t>(signals[0].size());
  BlockSizes sizes(seed);
  std::size_t next = 0;
  for (std::int64_t done = 0; done < length;) {
    const std::int32_t size = sizes.next(length - done);
    std::vector<ParameterPoint> points;
    for (; next < changes.size() && (changes[next].at < done + size || (size == 0 && changes[next].at == done));
         ++next)
      points.push_back({static_cast<std::int32_t>(changes[next].at - done), changes[next].id, changes[next].value});
    std::vector<const float*> in;
    std::vector<float*> to;
    for (std::size_t c = 0; c < signals.size(); ++c) {
      in.push_back((inPlace ? out[c].data() : signals[c].data()) + done);
      to.push_back(out[c].data() + done);
    }
    EXPECT_EQ(V3_OK, instance.process(in, to, size, points));
    done += size;
  }
  return out;
}

// A started instance of `identity`'s class at `rate`, the state `restored`
// (if any) given before it starts.
struct StartedInstance {
  StartedInstance(Vst3Module& module, const PluginIdentity& identity, double rate,
                  const std::vector<unsigned char>* restored = nullptr)
      : instance(module, classIdBytes(pinnedFor(identity))) {
    if (!instance.created()) return;
    if (restored != nullptr) {
      EXPECT_EQ(V3_OK, instance.restoreState(*restored));
    }
    EXPECT_EQ(V3_OK, instance.start(rate));
  }
  Vst3Instance instance;
};

std::uint32_t goldenHash(std::int16_t vowel, float rate, TestSignal signal) {
  for (const GoldenRender& golden : goldenRenders)
    if (golden.vowel == vowel && golden.sampleRate == rate && golden.signal == signal) return golden.hash;
  ADD_FAILURE() << "no golden render for vowel " << vowel << " at " << rate;
  return 0;
}

TestSignal otherSignal(TestSignal signal) {
  return signal == TestSignal::Impulse ? TestSignal::Noise : TestSignal::Impulse;
}

// The voice alone (the DSP core) through the same steps, each taken before
// the call that starts at its sample: what a glide render's hash is made of.
std::vector<float> voiceRender(float rate, const std::vector<float>& signal, const std::vector<GlideStep>& steps) {
  VowelFilterVoice voice(rate);
  std::vector<float> out(signal.size());
  for (std::size_t s = 0; s < steps.size(); ++s) {
    voice.setGlide(steps[s].glide);
    voice.setEnabled(steps[s].enabled);
    voice.setVowel(steps[s].vowel);
    const std::int32_t end = s + 1 < steps.size() ? steps[s + 1].at : static_cast<std::int32_t>(signal.size());
    voice.process(signal.data() + steps[s].at, out.data() + steps[s].at, end - steps[s].at);
  }
  return out;
}

// A script's steps as parameter changes: Glide's position, Bypass, Vowel.
std::vector<Change> changesOf(const std::vector<GlideStep>& steps) {
  std::vector<Change> changes;
  for (const GlideStep& step : steps) {
    changes.push_back({step.at, glideParameter, glidePosition(step.glide)});
    changes.push_back({step.at, bypassParameter, step.enabled ? 0.0 : 1.0});
    changes.push_back({step.at, vowelParameter, vowelValue(step.vowel)});
  }
  return changes;
}

// Whether VST3's Glide, 0 to 1000 ms, can give every step's glide.
bool withinGlideRange(const GlideRender& render) {
  for (const GlideStep& step : render.steps)
    if (glideMilliseconds(glidePosition(step.glide)) != step.glide) return false;
  return true;
}

class Vst3Plugin : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(module.loaded()) << module.error(); }
  Vst3Module module{bundle};
};

TEST_F(Vst3Plugin, TheFactoryOffersTheMonoAndStereoClassesByTheirPinnedIds) {
  v3_factory_info factoryInfo = {};
  ASSERT_EQ(V3_OK, v3_cpp_obj(module.factory)->get_factory_info(module.factory, &factoryInfo));
  EXPECT_STREQ("Teskar", factoryInfo.vendor);
  EXPECT_EQ(0x10, factoryInfo.flags); // strings in UTF-16
  ASSERT_EQ(2, v3_cpp_obj(module.factory)->num_classes(module.factory));
  v3_plugin_factory_2** factory2 = module.factory2();
  v3_plugin_factory_3** factory3 = module.factory3();
  ASSERT_NE(nullptr, factory2);
  ASSERT_NE(nullptr, factory3);
  for (std::int32_t index = 0; index < 2; ++index) {
    const PinnedClassId& pinned = pinnedClassIds[index];
    SCOPED_TRACE(pinned.identity.name);
    v3_class_info info = {};
    ASSERT_EQ(V3_OK, v3_cpp_obj(module.factory)->get_class_info(module.factory, index, &info));
    EXPECT_EQ(0, std::memcmp(classIdBytes(pinned), info.class_id, 16));
    EXPECT_EQ(pinned.string, classIdString(info.class_id));
    EXPECT_STREQ(pinned.identity.name, info.name);
    EXPECT_STREQ("Audio Module Class", info.category);
    EXPECT_EQ(0x7FFFFFFF, info.cardinality);

    v3_class_info_2 info2 = {};
    ASSERT_EQ(V3_OK, v3_cpp_obj(factory2)->get_class_info_2(factory2, index, &info2));
    EXPECT_EQ(0, std::memcmp(classIdBytes(pinned), info2.class_id, 16));
    EXPECT_STREQ(pinned.identity.name, info2.name);
    EXPECT_STREQ("Fx|Filter", info2.sub_categories);
    EXPECT_STREQ("Teskar", info2.vendor);
    EXPECT_STREQ(VOWEL_FILTER_VERSION, info2.version);
    EXPECT_STREQ("VST 3.7.0", info2.sdk_version);
    EXPECT_EQ(0u, info2.class_flags);

    v3_class_info_3 info3 = {};
    ASSERT_EQ(V3_OK, v3_cpp_obj(factory3)->get_class_info_utf16(factory3, index, &info3));
    EXPECT_EQ(0, std::memcmp(classIdBytes(pinned), info3.class_id, 16));
    EXPECT_EQ(pinned.identity.name, utf8(info3.name));
    EXPECT_EQ("Teskar", utf8(info3.vendor));
    EXPECT_EQ(VOWEL_FILTER_VERSION, utf8(info3.version));
  }
  // Another class id makes nothing.
  const v3_tuid unknown = {0xC8, 0xD1, 0x16, 0x91, 0x7C, 0x5E, 0x5D, 0x73, 0x99, 0x5E, 0xCE, 0xF5, 0x8A, 0xE5, 0x63, 0xAE};
  void* made = &made;
  EXPECT_NE(V3_OK, v3_cpp_obj(module.factory)->create_instance(module.factory, unknown, v3_component_iid, &made));
  EXPECT_EQ(nullptr, made);
}

TEST_F(Vst3Plugin, EachClassHasOneBusInAndOutOfItsChannelsAndRefusesOtherArrangements) {
  struct Row {
    const PluginIdentity& identity;
    v3_speaker_arrangement arrangement;
  };
  const Row rows[] = {{monoPlugin, V3_SPEAKER_M}, {stereoPlugin, V3_SPEAKER_L | V3_SPEAKER_R}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.identity.name);
    Vst3Instance instance(module, classIdBytes(pinnedFor(row.identity)));
    ASSERT_TRUE(instance.created());
    for (std::int32_t direction : {V3_INPUT, V3_OUTPUT}) {
      EXPECT_EQ(1, v3_cpp_obj(instance.component)->get_bus_count(instance.component, V3_AUDIO, direction));
      EXPECT_EQ(0, v3_cpp_obj(instance.component)->get_bus_count(instance.component, V3_EVENT, direction));
      v3_bus_info info = {};
      ASSERT_EQ(V3_OK, v3_cpp_obj(instance.component)->get_bus_info(instance.component, V3_AUDIO, direction, 0, &info));
      EXPECT_EQ(row.identity.channelCount, info.channel_count);
      EXPECT_EQ(V3_MAIN, info.bus_type);
      v3_speaker_arrangement arrangement = 0;
      ASSERT_EQ(V3_OK, v3_cpp_obj(instance.processor)
                           ->get_bus_arrangement(instance.processor, direction, 0, &arrangement));
      EXPECT_EQ(row.arrangement, arrangement);
    }
    v3_speaker_arrangement ours[] = {row.arrangement}, others[] = {row.arrangement ^ (V3_SPEAKER_M | V3_SPEAKER_L |
                                                                                     V3_SPEAKER_R | V3_SPEAKER_C)};
    EXPECT_EQ(V3_TRUE, v3_cpp_obj(instance.processor)->set_bus_arrangements(instance.processor, ours, 1, ours, 1));
    EXPECT_NE(V3_TRUE, v3_cpp_obj(instance.processor)->set_bus_arrangements(instance.processor, others, 1, others, 1));
    EXPECT_NE(V3_TRUE, v3_cpp_obj(instance.processor)->can_process_sample_size(instance.processor, V3_SAMPLE_64));
  }
}

TEST_F(Vst3Plugin, ListsVowelGlideAndBypassAsHostsShowThem) {
  struct Row {
    v3_param_id id;
    const char* title;
    const char* units;
    std::int32_t stepCount;
    double defaultValue;
    std::int32_t flags;
  };
  const Row rows[] = {
      {vowelParameter, "Vowel", "", 10, 0.1, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST},
      {glideParameter, "Glide", "ms", 0, 0.0, V3_PARAM_CAN_AUTOMATE},
      {bypassParameter, "Bypass", "", 1, 0.0, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS},
  };
  Vst3Instance instance(module, classIdBytes(pinnedClassIds[0]));
  ASSERT_TRUE(instance.created());
  ASSERT_EQ(3, v3_cpp_obj(instance.controller)->get_parameter_count(instance.controller));
  for (std::int32_t index = 0; index < 3; ++index) {
    const Row& row = rows[index];
    SCOPED_TRACE(row.title);
    v3_param_info info = {};
    ASSERT_EQ(V3_OK, instance.parameterInfo(index, info));
    EXPECT_EQ(row.id, info.param_id);
    EXPECT_EQ(row.title, utf8(info.title));
    EXPECT_EQ(row.units, utf8(info.units));
    EXPECT_EQ(row.stepCount, info.step_count);
    EXPECT_EQ(row.defaultValue, info.default_normalised_value);
    EXPECT_EQ(0, info.unit_id);
    EXPECT_EQ(row.flags, info.flags);
    // A new instance shows the defaults: enabled, on A, glide 0.
    EXPECT_EQ(row.defaultValue, instance.parameterValue(row.id));
  }
  v3_param_info info = {};
  EXPECT_NE(V3_OK, instance.parameterInfo(3, info));
}

TEST_F(Vst3Plugin, ShowsEachValueAsTextAndReadsItBack) {
  Vst3Instance instance(module, classIdBytes(pinnedClassIds[0]));
  ASSERT_TRUE(instance.created());
  // Vowel: the list's names; a normalized value selects the step whose
  // eleventh of 0..1 holds it.
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel) {
    EXPECT_EQ(vowelNames[vowel], instance.valueString(vowelParameter, vowelValue(vowel)));
    EXPECT_EQ(vowelValue(vowel), instance.stringValue(vowelParameter, vowelNames[vowel]));
    EXPECT_EQ(vowel, instance.toPlain(vowelParameter, vowelValue(vowel)));
    EXPECT_EQ(vowelValue(vowel), instance.toNormalized(vowelParameter, vowel));
  }
  struct Step {
    double normalized;
    const char* vowel;
  };
  for (const Step& step : {Step{0.0, "Off"}, Step{0.0909, "Off"}, Step{0.091, "A"}, Step{0.5, "ER"},
                           Step{0.909, "U"}, Step{0.9091, "UH"}, Step{1.0, "UH"}, Step{-1.0, "Off"}, Step{2.0, "UH"}})
    EXPECT_EQ(step.vowel, instance.valueString(vowelParameter, step.normalized)) << step.normalized;
  EXPECT_EQ(0.4, instance.stringValue(vowelParameter, "ee"));
  EXPECT_EQ(0.4, instance.stringValue(vowelParameter, "4"));
  EXPECT_FALSE(instance.stringValue(vowelParameter, "Y"));

  // Glide: milliseconds with two decimals; typed with either decimal mark,
  // "ms" or not.
  struct Glide {
    double milliseconds;
    const char* text;
  };
  for (const Glide& glide : {Glide{0, "0.00"}, Glide{0.5, "0.50"}, Glide{25, "25.00"}, Glide{12.3456789, "12.35"},
                             Glide{999.994, "999.99"}, Glide{1000, "1000.00"}})
    EXPECT_EQ(glide.text, instance.valueString(glideParameter, glidePosition(glide.milliseconds)));
  struct Typed {
    const char* text;
    double milliseconds;
  };
  for (const Typed& typed : {Typed{"25", 25}, Typed{"25 ms", 25}, Typed{" 25ms ", 25}, Typed{"2,5", 2.5},
                             Typed{"0.5", 0.5}, Typed{".5", 0.5}, Typed{"12.3456789", 12.3456789},
                             Typed{"5000", 1000}, Typed{"-3", 0}}) {
    SCOPED_TRACE(typed.text);
    const std::optional<double> position = instance.stringValue(glideParameter, typed.text);
    ASSERT_TRUE(position);
    EXPECT_EQ(glidePosition(typed.milliseconds), *position);
  }
  for (const char* text : {"", "ms", "1e3", "2.5.1", "fast"})
    EXPECT_FALSE(instance.stringValue(glideParameter, text)) << text;
  EXPECT_EQ(static_cast<double>(12.3456789f), instance.toPlain(glideParameter, glidePosition(12.3456789)));
  EXPECT_EQ(glidePosition(40), instance.toNormalized(glideParameter, 40));

  // Bypass: a switch, on from 0.5.
  EXPECT_EQ("Off", instance.valueString(bypassParameter, 0.0));
  EXPECT_EQ("Off", instance.valueString(bypassParameter, 0.49));
  EXPECT_EQ("On", instance.valueString(bypassParameter, 0.5));
  EXPECT_EQ("On", instance.valueString(bypassParameter, 1.0));
  EXPECT_EQ(1.0, instance.stringValue(bypassParameter, "on"));
  EXPECT_EQ(0.0, instance.stringValue(bypassParameter, "Off"));
  EXPECT_EQ(1.0, instance.toPlain(bypassParameter, 0.7));

  // No parameter 3.
  EXPECT_EQ("(refused)", instance.valueString(3, 0.0));
  EXPECT_NE(V3_OK, instance.setParameterValue(3, 0.5));
}

// The controller keeps the value it is given (clamped to 0..1), the bypass
// switch's too, until the host gives another or restores a state.
TEST_F(Vst3Plugin, TheControllerKeepsTheValuesItIsGiven) {
  Vst3Instance instance(module, classIdBytes(pinnedClassIds[1]));
  ASSERT_TRUE(instance.created());
  struct Row {
    v3_param_id id;
    double given, kept;
  };
  for (const Row& row : {Row{bypassParameter, 1.0, 1.0}, Row{vowelParameter, 0.37, 0.37}, Row{glideParameter, 0.25, 0.25},
                         Row{glideParameter, 1.5, 1.0}, Row{vowelParameter, -0.5, 0.0}}) {
    ASSERT_EQ(V3_OK, instance.setParameterValue(row.id, row.given));
    EXPECT_EQ(row.kept, instance.parameterValue(row.id)) << row.id << " given " << row.given;
  }
  EXPECT_EQ(0, instance.callerModeChanges);
}

// The golden renders to the bit, with the calling thread in each mode a host
// may leave it in: the vowel as a point at offset 0 of the first block, or in
// a state restored before the instance starts.
TEST_F(Vst3Plugin, EveryGoldenRenderToTheBitInMonoInRandomBlocksInEveryCallerMode) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  std::uint32_t seed = 1;
  for (const CallerMode& mode : callerModes)
    for (const bool restored : {false, true})
      for (const GoldenRender& golden : goldenRenders) {
        SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                          << static_cast<int>(golden.signal) << ", caller in " << mode.name
                                          << (restored ? ", vowel restored" : ", vowel as a point") << ", seed "
                                          << seed);
        const std::vector<unsigned char> state = [&] {
          const StateBytes bytes = saveState({true, golden.vowel, 0.0});
          return std::vector<unsigned char>(bytes.begin(), bytes.end());
        }();
        const double vowel = vowelValue(golden.vowel);
        const ScopedCallerMode callerMode(mode.mxcsr);
        StartedInstance started(module, monoPlugin, golden.sampleRate, restored ? &state : nullptr);
        std::vector<Change> changes;
        if (!restored) changes.push_back({0, vowelParameter, vowel});
        const auto out = renderThrough(started.instance, {signals[static_cast<int>(golden.signal)]}, changes, seed,
                                       seed % 2 == 0);
        ++seed;
        EXPECT_EQ(golden.hash, hashSamples(out[0]));
        EXPECT_EQ(0, started.instance.callerModeChanges);
      }
}

// The stereo class: each golden render in one channel with the other signal
// in the other channel, which must give its own golden render.
TEST_F(Vst3Plugin, EveryGoldenRenderToTheBitInEachStereoChannelBesideAnotherSignal) {
  std::uint32_t seed = 2000;
  for (const CallerMode& mode : {callerModes[0], callerModes[1]})
    for (const GoldenRender& golden : goldenRenders) {
      SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                        << static_cast<int>(golden.signal) << " on the left, caller in "
                                        << mode.name);
      const TestSignal right = otherSignal(golden.signal);
      const double vowel = vowelValue(golden.vowel);
      const ScopedCallerMode callerMode(mode.mxcsr);
      StartedInstance started(module, stereoPlugin, golden.sampleRate);
      const auto out = renderThrough(started.instance, {makeSignal(golden.signal), makeSignal(right)},
                                     {{0, vowelParameter, vowel}}, seed, seed % 2 == 0);
      ++seed;
      EXPECT_EQ(golden.hash, hashSamples(out[0]));
      EXPECT_EQ(goldenHash(golden.vowel, golden.sampleRate, right), hashSamples(out[1]));
      EXPECT_EQ(0, started.instance.callerModeChanges);
    }
}

// The glide renders: each step's Glide, Bypass and Vowel as points at its
// sample inside random blocks. VST3's Glide reaches 1000 ms: a render with a
// longer glide is left out, and named.
TEST_F(Vst3Plugin, EveryGlideRenderToTheBitMonoAndInEachStereoChannelInEveryCallerMode) {
  std::uint32_t seed = 500;
  for (const GlideRender& golden : glideRenders) {
    SCOPED_TRACE(golden.name);
    if (!withinGlideRange(golden)) {
      std::cout << "[ skipped  ] \"" << golden.name << "\": a glide beyond VST3's Glide range (0 to 1000 ms)\n";
      continue;
    }
    const std::vector<float> noise = makeSignal(TestSignal::Noise, golden.length);
    const std::vector<float> impulse = makeSignal(TestSignal::Impulse, golden.length);
    const std::uint32_t impulseHash = hashSamples(voiceRender(golden.sampleRate, impulse, golden.steps));
    const std::vector<Change> changes = changesOf(golden.steps);
    for (const CallerMode& mode : callerModes) {
      SCOPED_TRACE(mode.name);
      const ScopedCallerMode callerMode(mode.mxcsr);
      StartedInstance mono(module, monoPlugin, golden.sampleRate);
      EXPECT_EQ(golden.hash, hashSamples(renderThrough(mono.instance, {noise}, changes, seed, seed % 2 == 0)[0]));
      ++seed;
      for (const bool noiseLeft : {true, false}) {
        StartedInstance stereo(module, stereoPlugin, golden.sampleRate);
        const auto out = renderThrough(stereo.instance, {noiseLeft ? noise : impulse, noiseLeft ? impulse : noise},
                                       changes, seed, seed % 2 == 0);
        ++seed;
        EXPECT_EQ(golden.hash, hashSamples(out[noiseLeft ? 0 : 1]));
        EXPECT_EQ(impulseHash, hashSamples(out[noiseLeft ? 1 : 0]));
        EXPECT_EQ(0, stereo.instance.callerModeChanges);
      }
      EXPECT_EQ(0, mono.instance.callerModeChanges);
    }
  }
}

// One block with points at offsets inside it, in several queues and several
// to a queue, sounds as the same block split at those offsets, each part
// with the points that start it at its offset 0.
TEST_F(Vst3Plugin, PointsInsideABlockSoundAsTheBlockSplitAtThem) {
  std::mt19937 random(77);
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 1024);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<ParameterPoint> points;
    for (int p = 0; p < 6; ++p) {
      const auto offset = static_cast<std::int32_t>(random() % 1024);
      switch (random() % 3) {
      case 0: points.push_back({offset, vowelParameter, vowelValue(static_cast<std::int16_t>(random() % 11))}); break;
      case 1: points.push_back({offset, glideParameter, glidePosition(static_cast<double>(random() % 40))}); break;
      default: points.push_back({offset, bypassParameter, random() % 4 == 0 ? 1.0 : 0.0}); break;
      }
    }
    // Within a queue, points come in the order of their offsets.
    std::stable_sort(points.begin(), points.end(),
                     [](const ParameterPoint& a, const ParameterPoint& b) { return a.offset < b.offset; });

    StartedInstance whole(module, stereoPlugin, 44100.0);
    std::vector<float> left(noise), right(noise.rbegin(), noise.rend());
    const std::vector<float> rightIn = right;
    ASSERT_EQ(V3_OK, whole.instance.process({noise.data(), rightIn.data()}, {left.data(), right.data()}, 1024, points));

    StartedInstance split(module, stereoPlugin, 44100.0);
    std::vector<float> splitLeft(noise), splitRight(rightIn);
    std::size_t next = 0;
    for (std::int32_t at = 0; at < 1024;) {
      std::vector<ParameterPoint> starting;
      for (; next < points.size() && points[next].offset == at; ++next)
        starting.push_back({0, points[next].id, points[next].value});
      const std::int32_t end = next < points.size() ? points[next].offset : 1024;
      ASSERT_EQ(V3_OK, split.instance.process({splitLeft.data() + at, splitRight.data() + at},
                                              {splitLeft.data() + at, splitRight.data() + at}, end - at, starting));
      at = end;
    }
    EXPECT_EQ(hashSamples(splitLeft), hashSamples(left));
    EXPECT_EQ(hashSamples(splitRight), hashSamples(right));
  }
}

// Settings reached through points while processing; the state the component
// then saves; and a fresh instance given that state before it starts.
TEST_F(Vst3Plugin, AStateSavedAndRestoredIntoAFreshInstanceSoundsAsSaved) {
  struct Case {
    const char* name;
    PluginSettings settings;
  };
  const Case cases[] = {
      {"O, glide 30 ms", {true, 7, glidePosition(30)}},
      {"EE bypassed, glide 12.3456789 ms", {false, 4, glidePosition(12.3456789)}},
      {"Off", {true, vowelOff, 0.0}},
      {"UH, glide 1000 ms", {true, 10, 1.0}},
  };
  const std::vector<float> before = makeSignal(TestSignal::Noise, 3000);
  const std::vector<float> noise = makeSignal(TestSignal::Noise);
  std::uint32_t seed = 900;
  for (const Case& c : cases)
    for (const PluginIdentity* identity : pluginIdentities) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << identity->name);
      const std::vector<std::vector<float>> channels(static_cast<std::size_t>(identity->channelCount), before);
      StartedInstance saved(module, *identity, 48000.0);
      renderThrough(saved.instance, channels,
                    {{100, vowelParameter, vowelValue(3)},
                     {1234, glideParameter, c.settings.glidePosition},
                     {1234, vowelParameter, vowelValue(c.settings.vowel)},
                     {2000, bypassParameter, c.settings.enabled ? 0.0 : 1.0}},
                    seed++, true);
      const std::optional<std::vector<unsigned char>> state = saved.instance.saveState();
      ASSERT_TRUE(state);
      const StateBytes expected = saveState(c.settings);
      EXPECT_EQ(std::vector<unsigned char>(expected.begin(), expected.end()), *state);

      StartedInstance restored(module, *identity, 48000.0, &*state);
      EXPECT_EQ(vowelValue(c.settings.vowel), restored.instance.parameterValue(vowelParameter));
      EXPECT_EQ(c.settings.glidePosition, restored.instance.parameterValue(glideParameter));
      EXPECT_EQ(c.settings.enabled ? 0.0 : 1.0, restored.instance.parameterValue(bypassParameter));
      const std::vector<std::vector<float>> signals(static_cast<std::size_t>(identity->channelCount), noise);
      const auto heard = renderThrough(restored.instance, signals, {}, seed++, false);

      // As a fresh instance given the settings as points at its first sample.
      StartedInstance pointed(module, *identity, 48000.0);
      const auto expectedOut = renderThrough(pointed.instance, signals,
                                             {{0, glideParameter, c.settings.glidePosition},
                                              {0, vowelParameter, vowelValue(c.settings.vowel)},
                                              {0, bypassParameter, c.settings.enabled ? 0.0 : 1.0}},
                                             seed++, false);
      const bool filtered = c.settings.enabled && c.settings.vowel != vowelOff;
      for (std::size_t channel = 0; channel < heard.size(); ++channel) {
        EXPECT_EQ(hashSamples(expectedOut[channel]), hashSamples(heard[channel]));
        EXPECT_EQ(filtered ? goldenHash(c.settings.vowel, 48000.0f, TestSignal::Noise) : hashSamples(noise),
                  hashSamples(heard[channel]));
      }
    }
}

// A host may restore a state while the plugin processes (a preset chosen
// during playback): the next block starts with it, as with points at its
// offset 0. A state the plugin cannot read changes nothing.
TEST_F(Vst3Plugin, AStateRestoredWhileProcessingTakesEffectFromTheNextBlock) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 4000);
  const StateBytes bytes = saveState({true, 6, 0.0});
  const std::vector<unsigned char> state(bytes.begin(), bytes.end());
  std::vector<unsigned char> broken = state;
  broken[8] = 11; // vowel 11

  StartedInstance restoring(module, monoPlugin, 44100.0);
  std::vector<float> out = noise;
  ASSERT_EQ(V3_OK, restoring.instance.process({out.data()}, {out.data()}, 1500, {}));
  EXPECT_NE(V3_OK, restoring.instance.restoreState(broken));
  ASSERT_EQ(V3_OK, restoring.instance.process({out.data() + 1500}, {out.data() + 1500}, 500, {}));
  ASSERT_EQ(V3_OK, restoring.instance.restoreState(state));
  ASSERT_EQ(V3_OK, restoring.instance.process({out.data() + 2000}, {out.data() + 2000}, 2000, {}));
  EXPECT_EQ(vowelValue(6), restoring.instance.parameterValue(vowelParameter));

  StartedInstance pointed(module, monoPlugin, 44100.0);
  const auto expected = renderThrough(pointed.instance, {noise}, {{2000, vowelParameter, vowelValue(6)}}, 5, true);
  EXPECT_EQ(hashSamples(expected[0]), hashSamples(out));
}

// Bypass from a sample on: before it the filter's output, from it the input
// to the bit (subnormals, -0, NaNs with their payloads); with a glide, the
// voice's cross-fade from filtered to dry over the glide's length.
TEST_F(Vst3Plugin, BypassGivesTheInputToTheBitFromItsSampleAndCrossFadesWithAGlide) {
  std::vector<float> signal = makeSignal(TestSignal::Noise, 6000);
  const std::uint32_t specials[] = {0x00000001u, 0x80000000u, 0x7FC12345u, 0xFF800001u, 0x007FFFFFu, 0x7F800000u};
  for (std::size_t i = 0; i < std::size(specials); ++i) std::memcpy(&signal[4500 + 200 * i], &specials[i], 4);
  for (const double glide : {0.0, 20.0}) {
    SCOPED_TRACE(::testing::Message() << "glide " << glide << " ms");
    const std::vector<GlideStep> steps = {{0, static_cast<float>(glide), true, 2},
                                          {1777, static_cast<float>(glide), false, 2}};
    const std::vector<float> voice = voiceRender(44100.0f, signal, steps);
    const std::int64_t dryFrom = 1777 + static_cast<std::int64_t>(std::lround(glide * 44.1));
    for (const PluginIdentity* identity : pluginIdentities) {
      SCOPED_TRACE(identity->name);
      StartedInstance started(module, *identity, 44100.0);
      const std::vector<std::vector<float>> signals(static_cast<std::size_t>(identity->channelCount), signal);
      const auto out = renderThrough(started.instance, signals, changesOf(steps), 31, false);
      for (const auto& channel : out) {
        std::size_t differing = 0, notDry = 0;
        for (std::size_t i = 0; i < channel.size(); ++i) {
          differing += bits(channel[i]) != bits(voice[i]);
          if (static_cast<std::int64_t>(i) >= dryFrom) notDry += bits(channel[i]) != bits(signal[i]);
        }
        EXPECT_EQ(0u, differing);
        EXPECT_EQ(0u, notDry);
        EXPECT_NE(bits(channel[1776]), bits(signal[1776])); // filtered before
      }
      if (glide > 0) { // the fade's middle is neither
        EXPECT_NE(bits(out[0][1777 + 441]), bits(signal[1777 + 441]));
      }
    }
  }
}

// A glide typed in as text: converted to a position, to milliseconds and to
// the voice's float in the default mode whatever mode the host's thread is
// in (round toward zero would make 12.3456789 ms 12.3456783, an ulp short),
// and glided alike.
TEST_F(Vst3Plugin, AGlideTypedInConvertsAndGlidesAlikeInEveryCallerMode) {
  const float typed = 12.3456789f;
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  const std::vector<GlideStep> steps = {{0, typed, true, 1}, {1000, typed, true, 7}};
  const std::uint32_t expected = hashSamples(voiceRender(44100.0f, noise, steps));
  const double expectedPosition = glidePosition(12.3456789);
  for (const CallerMode& mode : callerModes) {
    SCOPED_TRACE(mode.name);
    const ScopedCallerMode callerMode(mode.mxcsr);
    StartedInstance started(module, monoPlugin, 44100.0);
    const std::optional<double> position = started.instance.stringValue(glideParameter, "12.3456789");
    ASSERT_TRUE(position);
    EXPECT_EQ(bits(expectedPosition), bits(*position));
    EXPECT_EQ(bits(static_cast<double>(typed)), bits(started.instance.toPlain(glideParameter, *position)));
    EXPECT_EQ("12.35", started.instance.valueString(glideParameter, *position));
    const auto out = renderThrough(started.instance, {noise},
                                   {{0, vowelParameter, vowelValue(1)}, {0, glideParameter, *position},
                                    {1000, vowelParameter, vowelValue(7)}},
                                   11, true);
    EXPECT_EQ(expected, hashSamples(out[0]));
    EXPECT_EQ(0, started.instance.callerModeChanges);
  }
  // What the guard keeps from the glide: the same conversion in the host's
  // round toward zero.
  const ScopedCallerMode towardZero(callerModes[2].mxcsr);
  volatile double milliseconds = 12.3456789;
  EXPECT_EQ(0x414587E6u, bits(static_cast<float>(milliseconds)));
  EXPECT_EQ(0x414587E7u, bits(typed));
}

// The tail the plugin reports is how long the filter rings on at its rate
// (plugin/ring_out.h), with no latency.
TEST_F(Vst3Plugin, ReportsTheFiltersRingOutAsItsTail) {
  for (const double rate : {44100.0, 96000.0, 7000.0}) {
    SCOPED_TRACE(rate);
    StartedInstance started(module, stereoPlugin, rate);
    EXPECT_EQ(ringOutSamples(static_cast<float>(rate)),
              v3_cpp_obj(started.instance.processor)->get_tail_samples(started.instance.processor));
    EXPECT_EQ(0u, v3_cpp_obj(started.instance.processor)->get_latency_samples(started.instance.processor));
  }
}

// setupProcessing refuses a rate the filter cannot run at, and setActive
// makes no channels without a usable one; process before then does nothing.
TEST_F(Vst3Plugin, RefusesRatesItCannotFilterAt) {
  struct Rate {
    double value;
    bool usable;
  };
  const Rate rates[] = {{44100, true},
                        {1, true},
                        {std::numeric_limits<float>::max(), true},
                        {0, false},
                        {-44100, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false},
                        {1e300, false}};
  for (const Rate& rate : rates) {
    SCOPED_TRACE(rate.value);
    Vst3Instance instance(module, classIdBytes(pinnedClassIds[0]));
    ASSERT_TRUE(instance.created());
    v3_process_setup setup = {V3_REALTIME, V3_SAMPLE_32, 512, rate.value};
    EXPECT_EQ(rate.usable, v3_cpp_obj(instance.processor)->setup_processing(instance.processor, &setup) == V3_OK);
    const v3_result activated = v3_cpp_obj(instance.component)->set_active(instance.component, true);
    EXPECT_EQ(rate.usable, activated == V3_OK);
    std::vector<float> block(64, 0.5f);
    const v3_result processed = instance.process({block.data()}, {block.data()}, 64, {});
    EXPECT_EQ(rate.usable, processed == V3_OK);
    if (activated == V3_OK) v3_cpp_obj(instance.component)->set_active(instance.component, false);
  }
}

} // namespace
