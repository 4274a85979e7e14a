// The build's .clap file as a CLAP host meets it, beyond the cases every
// format passes (clap_suite_test.cpp): the factory and its descriptors, the
// audio ports, the parameters' info, text and values, changes through
// params.flush, the state through CLAP's streams, reset, and blocks whose
// buffers are not the ports'.

#include <gtest/gtest.h>

#include <clap/plugin-features.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "dsp/vowel_filter_voice.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "tests/clap/clap_file_under_test.h"
#include "tests/support/bits.h"
#include "tests/support/caller_mode.h"
#include "tests/support/golden_render.h"

namespace {

// The modes a host may leave on its thread (tests/support/caller_mode.h)
// and round down.
std::vector<CallerMode> hostModes() {
  std::vector<CallerMode> modes(std::begin(callerModes), std::end(callerModes));
  modes.push_back({"round down", 0x1F80u | 0x2000u});
  return modes;
}

// An instance of `plugin`, activated at `rate`.
std::unique_ptr<ClapInstance> activated(const PluginIdentity& plugin, double rate = 44100.0) {
  auto instance = std::make_unique<ClapInstance>(clapFileUnderTest(), plugin.clapId);
  if (!instance->activate(rate)) throw std::runtime_error("activate refused");
  return instance;
}

double valueOf(const ClapInstance& instance, clap_id id) {
  double value = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(instance.params->get_value(instance.plugin, id, &value)) << "parameter " << id;
  return value;
}

// `signal` through a mono instance, `frames` at a time.
std::vector<float> play(ClapInstance& instance, const std::vector<float>& signal, std::size_t from,
                        std::size_t frames) {
  std::vector<float> out(frames);
  const float* in[] = {signal.data() + from};
  float* to[] = {out.data()};
  EXPECT_EQ(CLAP_PROCESS_CONTINUE, instance.process(in, to, static_cast<std::uint32_t>(frames)));
  return out;
}

std::vector<float> joined(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The voice alone on `signal`: `before` from the start, `after` from frame `at`.
std::vector<float> voiceRender(float rate, const std::vector<float>& signal, std::int16_t before, std::int16_t after,
                               std::int32_t at) {
  VowelFilterVoice voice(rate);
  std::vector<float> out(signal.size());
  voice.setVowel(before);
  voice.process(signal.data(), out.data(), at);
  voice.setVowel(after);
  voice.process(signal.data() + at, out.data() + at, static_cast<std::int32_t>(signal.size()) - at);
  return out;
}

TEST(ClapFactory, OffersTheMonoAndTheStereoPluginByTheirIds) {
  const ClapFile& file = clapFileUnderTest();
  EXPECT_TRUE(clap_version_is_compatible(file.entry().clap_version));
  const clap_plugin_factory_t* factory = file.factory();
  ASSERT_NE(nullptr, factory);
  ASSERT_EQ(std::size(pluginIdentities), factory->get_plugin_count(factory));
  const std::vector<std::string> features[] = {{"audio-effect", "filter", "mono"},
                                               {"audio-effect", "filter", "stereo"}};
  for (std::uint32_t index = 0; index < std::size(pluginIdentities); ++index) {
    const PluginIdentity& identity = *pluginIdentities[index];
    SCOPED_TRACE(identity.clapId);
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, index);
    ASSERT_NE(nullptr, descriptor);
    EXPECT_TRUE(clap_version_is_compatible(descriptor->clap_version));
    EXPECT_STREQ(identity.clapId, descriptor->id);
    EXPECT_STREQ(identity.name, descriptor->name);
    EXPECT_STREQ(pluginVendor, descriptor->vendor);
    EXPECT_STREQ(VOWEL_FILTER_VERSION, descriptor->version);
    std::vector<std::string> offered;
    for (const char** feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
      offered.push_back(*feature);
    EXPECT_EQ(features[index], offered);
    const ClapInstance instance(file, identity.clapId);
    EXPECT_EQ(descriptor, instance.plugin->desc);
  }
  EXPECT_EQ(nullptr, factory->get_plugin_descriptor(factory, 2));
  EXPECT_EQ(nullptr, file.entry().get_factory("clap.plugin-factory.draft"));
  EXPECT_THROW(ClapInstance(file, "teskar.vowel-filter"), std::runtime_error) << "an id of no plugin";
}

TEST(ClapAudioPorts, OneMainPortEachWayOfTheChannelsInPlace) {
  for (const PluginIdentity* plugin : pluginIdentities) {
    SCOPED_TRACE(plugin->name);
    const ClapInstance instance(clapFileUnderTest(), plugin->clapId);
    ASSERT_NE(nullptr, instance.audioPorts);
    for (const bool input : {true, false}) {
      EXPECT_EQ(1u, instance.audioPorts->count(instance.plugin, input));
      clap_audio_port_info_t info = {};
      ASSERT_TRUE(instance.audioPorts->get(instance.plugin, 0, input, &info));
      EXPECT_EQ(0u, info.id);
      EXPECT_STREQ(input ? "In" : "Out", info.name);
      EXPECT_EQ(static_cast<std::uint32_t>(CLAP_AUDIO_PORT_IS_MAIN), info.flags);
      EXPECT_EQ(static_cast<std::uint32_t>(plugin->channelCount), info.channel_count);
      EXPECT_STREQ(plugin->channelCount == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO, info.port_type);
      EXPECT_EQ(0u, info.in_place_pair);
      EXPECT_FALSE(instance.audioPorts->get(instance.plugin, 1, input, &info));
    }
  }
}

TEST(ClapParameters, AreVowelGlideAndBypassWithTheirRangesAndDefaults) {
  struct Row {
    clap_id id;
    const char* name;
    clap_param_info_flags flags;
    double minimum, maximum, byDefault;
  };
  const Row rows[] = {
      {0, "Vowel", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE, 0, 10, 1},
      {1, "Glide", CLAP_PARAM_IS_AUTOMATABLE, 0, 1, 0},
      {2, "Bypass", CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_AUTOMATABLE, 0, 1, 0},
  };
  for (const PluginIdentity* plugin : pluginIdentities) {
    SCOPED_TRACE(plugin->name);
    const ClapInstance instance(clapFileUnderTest(), plugin->clapId);
    ASSERT_NE(nullptr, instance.params);
    ASSERT_EQ(std::size(rows), instance.params->count(instance.plugin));
    for (std::uint32_t index = 0; index < std::size(rows); ++index) {
      const Row& row = rows[index];
      clap_param_info_t info = {};
      ASSERT_TRUE(instance.params->get_info(instance.plugin, index, &info));
      EXPECT_EQ(row.id, info.id);
      EXPECT_STREQ(row.name, info.name);
      EXPECT_STREQ("", info.module);
      EXPECT_EQ(row.flags, info.flags) << row.name;
      EXPECT_EQ(row.minimum, info.min_value) << row.name;
      EXPECT_EQ(row.maximum, info.max_value) << row.name;
      EXPECT_EQ(row.byDefault, info.default_value) << row.name;
      EXPECT_EQ(row.byDefault, valueOf(instance, row.id)) << row.name << " starts at its default";
    }
    clap_param_info_t info = {};
    EXPECT_FALSE(instance.params->get_info(instance.plugin, 3, &info));
    double value = 0.0;
    EXPECT_FALSE(instance.params->get_value(instance.plugin, 3, &value));
  }
}

// The text a host shows for a value, and the value of what a user types, in
// every mode a host may leave on its thread, which each call hands back.
TEST(ClapParameters, ShowAndReadValuesAsTextInEveryHostMode) {
  struct Shown {
    clap_id id;
    double value;
    const char* text;
  };
  const Shown shown[] = {
      {vowelParameter, 0, "Off"},        {vowelParameter, 1, "A"},
      {vowelParameter, 8, "OO"},         {vowelParameter, 10, "UH"},
      {vowelParameter, 6.49, "I"},       {vowelParameter, 6.5, "O"},
      {vowelParameter, -3, "Off"},       {vowelParameter, 42, "UH"},
      {glideParameter, 0, "0.00 ms"},    {glideParameter, 1, "1000.00 ms"},
      {glideParameter, 0.5, "62.50 ms"}, {glideParameter, glidePosition(30), "30.00 ms"},
      {glideParameter, glidePosition(12.345), "12.35 ms"},
      {bypassParameter, 0, "Off"},       {bypassParameter, 1, "On"},
  };
  struct Typed {
    clap_id id;
    const char* text;
    bool read;
    double value;
  };
  const Typed typed[] = {
      {vowelParameter, "OO", true, 8},
      {vowelParameter, " uh", true, 10},
      {vowelParameter, "3", true, 3},
      {vowelParameter, "Z", false, 0},
      {glideParameter, "30", true, glidePosition(30)},
      {glideParameter, "12.3456789 ms", true, glidePosition(12.3456789)},
      {glideParameter, "12,34375", true, glidePosition(12.34375)},
      {glideParameter, "2000 ms", true, 1},
      {glideParameter, "slow", false, 0},
      {bypassParameter, "On", true, 1},
      {bypassParameter, "off", true, 0},
      {bypassParameter, "2", false, 0},
      {3, "1", false, 0},
  };
  const ClapInstance instance(clapFileUnderTest(), monoPlugin.clapId);
  for (const CallerMode& mode : hostModes()) {
    SCOPED_TRACE(mode.name);
    const ScopedCallerMode hostMode(mode.mxcsr);
    for (const Shown& row : shown) {
      char text[CLAP_NAME_SIZE] = {};
      ASSERT_TRUE(instance.params->value_to_text(instance.plugin, row.id, row.value, text, sizeof text));
      EXPECT_STREQ(row.text, text) << "parameter " << row.id << " at " << row.value;
      EXPECT_EQ(mode.mxcsr, _mm_getcsr());
    }
    for (const Typed& row : typed) {
      double value = -1.0;
      EXPECT_EQ(row.read, instance.params->text_to_value(instance.plugin, row.id, row.text, &value))
          << "parameter " << row.id << ", \"" << row.text << '"';
      if (row.read) {
        EXPECT_EQ(bits(row.value), bits(value)) << "parameter " << row.id << ", \"" << row.text << '"';
      }
      EXPECT_EQ(mode.mxcsr, _mm_getcsr());
    }
    char text[8];
    EXPECT_FALSE(instance.params->value_to_text(instance.plugin, 3, 0.0, text, sizeof text));
  }
}

// What a host reads back follows the changes the plugin was given, in a
// block, through flush while inactive and through flush while active.
TEST(ClapParameters, TheirValuesFollowTheChangesGivenInABlockAndThroughFlush) {
  auto instance = activated(stereoPlugin);
  instance->setParameter(100, vowelParameter, 7);
  instance->setParameter(200, glideParameter, 0.5);
  instance->setParameter(300, bypassParameter, 1);
  std::vector<float> left(512), right(512);
  float* channels[] = {left.data(), right.data()};
  ASSERT_EQ(CLAP_PROCESS_CONTINUE, instance->process(channels, channels, 512));
  EXPECT_EQ(7.0, valueOf(*instance, vowelParameter));
  EXPECT_EQ(0.5, valueOf(*instance, glideParameter));
  EXPECT_EQ(1.0, valueOf(*instance, bypassParameter));

  instance->deactivate();
  instance->setParameter(0, vowelParameter, 3);
  instance->setParameter(0, glideParameter, 7.0); // beyond the range: its end
  instance->flush();
  EXPECT_EQ(3.0, valueOf(*instance, vowelParameter));
  EXPECT_EQ(1.0, valueOf(*instance, glideParameter));

  ASSERT_TRUE(instance->activate(48000.0));
  instance->setParameter(0, vowelParameter, 9.4);
  instance->setParameter(0, bypassParameter, 0);
  instance->flush();
  EXPECT_EQ(9.0, valueOf(*instance, vowelParameter));
  EXPECT_EQ(0.0, valueOf(*instance, bypassParameter));
  EXPECT_EQ(0, instance->eventsOut);
}

// A change given through flush is heard from the next block's first frame:
// flushed while playing, or before activating.
TEST(ClapParameters, AChangeFlushedIsHeardFromTheNextBlocksStart) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 1000);
  {
    auto instance = activated(monoPlugin);
    const std::vector<float> before = play(*instance, noise, 0, 300);
    instance->setParameter(0, vowelParameter, 7);
    instance->flush();
    const std::vector<float> heard = joined(before, play(*instance, noise, 300, 700));
    EXPECT_EQ(hashSamples(voiceRender(44100.0f, noise, 1, 7, 300)), hashSamples(heard)) << "flushed while playing";
  }
  {
    ClapInstance instance(clapFileUnderTest(), monoPlugin.clapId);
    instance.setParameter(0, vowelParameter, 7);
    instance.flush();
    ASSERT_TRUE(instance.activate(44100.0));
    EXPECT_EQ(hashSamples(voiceRender(44100.0f, noise, 7, 7, 0)), hashSamples(play(instance, noise, 0, 1000)))
        << "flushed before activating";
  }
}

// The state is the 24 bytes of plugin/controls.h, written into and read
// from streams that take or give a few bytes a call; a state loaded has the
// host rescan the parameters' values.
TEST(ClapState, IsTheSettingsBytesThroughStreamsInAnyPieces) {
  auto instance = activated(monoPlugin);
  instance->setParameter(0, vowelParameter, 8);
  instance->setParameter(0, glideParameter, 0.25);
  instance->setParameter(0, bypassParameter, 1);
  instance->flush();
  const StateBytes expected = saveState({false, 8, 0.25});
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{24}, std::size_t{1000}}) {
    SCOPED_TRACE(::testing::Message() << piece << " bytes a call");
    const std::optional<std::vector<unsigned char>> saved = instance->saveState(piece);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(std::vector<unsigned char>(expected.begin(), expected.end()), *saved);

    ClapInstance restored(clapFileUnderTest(), monoPlugin.clapId);
    ASSERT_TRUE(restored.loadState(*saved, piece));
    EXPECT_EQ(8.0, valueOf(restored, vowelParameter));
    EXPECT_EQ(0.25, valueOf(restored, glideParameter));
    EXPECT_EQ(1.0, valueOf(restored, bypassParameter));
    EXPECT_EQ(std::vector<std::uint32_t>{CLAP_PARAM_RESCAN_VALUES}, restored.rescans);
  }
  EXPECT_FALSE(instance->saveState(0).has_value()) << "into a stream that takes nothing";
}

// What is not a state of this plugin is refused; the settings stay as they
// were and the host is asked to rescan nothing.
TEST(ClapState, RefusesWhatIsNotItsStateAndKeepsItsSettings) {
  const StateBytes good = saveState({true, 3, 0.5});
  const std::vector<unsigned char> state(good.begin(), good.end());
  std::vector<unsigned char> longer = state, otherMark = state, vowel11 = state;
  longer.push_back(0);
  otherMark[0] = 'v';
  vowel11[8] = 11;
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } rows[] = {{"nothing", {}},
              {"23 bytes", {state.begin(), state.end() - 1}},
              {"25 bytes", longer},
              {"another mark", otherMark},
              {"vowel 11", vowel11}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto instance = activated(monoPlugin);
    instance->setParameter(0, vowelParameter, 7);
    instance->flush();
    EXPECT_FALSE(instance->loadState(row.bytes, 4));
    EXPECT_EQ(7.0, valueOf(*instance, vowelParameter));
    EXPECT_EQ(0.0, valueOf(*instance, glideParameter));
    EXPECT_TRUE(instance->rescans.empty());
  }
}

// A state loaded while the plugin plays is heard from the next block, as a
// change of the settings would be.
TEST(ClapState, LoadedWhilePlayingIsHeardFromTheNextBlock) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 1000);
  const StateBytes bytes = saveState({true, 7, 0.0});
  auto instance = activated(monoPlugin);
  const std::vector<float> before = play(*instance, noise, 0, 400);
  ASSERT_TRUE(instance->loadState({bytes.begin(), bytes.end()}));
  EXPECT_EQ(7.0, valueOf(*instance, vowelParameter));
  const std::vector<float> heard = joined(before, play(*instance, noise, 400, 600));
  EXPECT_EQ(hashSamples(voiceRender(44100.0f, noise, 1, 7, 400)), hashSamples(heard));
}

// After reset, and after deactivating and activating again, the plugin
// sounds as a fresh instance with the same settings.
TEST(ClapInstanceLife, ResetAndActivatingAgainStartAfresh) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 2000);
  auto fresh = activated(monoPlugin, 48000.0);
  fresh->setParameter(0, vowelParameter, 8);
  const std::uint32_t expected = hashSamples(play(*fresh, noise, 0, 2000));
  auto instance = activated(monoPlugin, 48000.0);
  instance->setParameter(0, vowelParameter, 8);
  play(*instance, noise, 0, 777);
  instance->plugin->reset(instance->plugin);
  EXPECT_EQ(expected, hashSamples(play(*instance, noise, 0, 2000))) << "after reset";
  instance->deactivate();
  ASSERT_TRUE(instance->activate(48000.0));
  EXPECT_EQ(expected, hashSamples(play(*instance, noise, 0, 2000))) << "activated again";
}

// A block whose buffers are not the ports' is an error, never a crash;
// its parameter changes still count.
TEST(ClapInstanceLife, ABlockWithoutThePortsBuffersIsAnError) {
  auto instance = activated(stereoPlugin);
  std::vector<float> left(64), right(64);
  float* both[] = {left.data(), right.data()};
  float* missing[] = {left.data(), nullptr};
  struct Case {
    const char* name;
    float** in;
    std::uint32_t inChannels;
    std::uint32_t inPorts;
  };
  const Case cases[] = {{"one channel of two", both, 1, 1},
                        {"a channel without a buffer", missing, 2, 1},
                        {"no channels at all", nullptr, 2, 1},
                        {"no input port", both, 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const clap_audio_buffer_t input = {c.in, nullptr, c.inChannels, 0, 0};
    clap_audio_buffer_t output = {both, nullptr, 2, 0, 0};
    clap_event_param_value_t change = {};
    change.header = {sizeof change, 10, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    change.param_id = vowelParameter;
    change.value = 4 + (&c - cases);
    const clap_input_events_t events = {
        &change, [](const clap_input_events_t*) -> std::uint32_t { return 1; },
        [](const clap_input_events_t* list, std::uint32_t) {
          return &static_cast<const clap_event_param_value_t*>(list->ctx)->header;
        }};
    clap_process_t block = {};
    block.frames_count = 64;
    block.audio_inputs = &input;
    block.audio_outputs = &output;
    block.audio_inputs_count = c.inPorts;
    block.audio_outputs_count = 1;
    block.in_events = &events;
    EXPECT_EQ(CLAP_PROCESS_ERROR, instance->plugin->process(instance->plugin, &block));
    EXPECT_EQ(change.value, valueOf(*instance, vowelParameter));
  }
}

} // namespace
