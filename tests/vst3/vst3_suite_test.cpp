// The cases every plugin format passes (tests/support/plugin_suite.h),
// through the build's VST3 bundle as our VST3 host drives it: each class
// found among the factory's by its name, as a DAW lists them; controls as
// points of the block's parameter queues at their offsets, Enabled as the
// bypass parameter turned round, Vowel as the list's normalized value, a
// Glide in milliseconds typed in through the plugin's own
// getParamValueByString; state through the component's streams.

#include <array>
#include <charconv>
#include <cstring>
#include <memory>

#include "dsp/vowels.h"
#include "tests/support/plugin_suite.h"
#include "tests/vst3/vst3_host.h"

namespace {

// The list's normalized values, vowel / lastVowel, worked out before the
// suite watches any call: the host's own division would leave the inexact
// flag raised on the thread, which the suite counts as a changed mode.
const std::array<double, lastVowel + 1> vowelValues = [] {
  std::array<double, lastVowel + 1> values = {};
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel) values[vowel] = static_cast<double>(vowel) / lastVowel;
  return values;
}();

class Vst3PluginUnderTest : public PluginUnderTest {
public:
  Vst3PluginUnderTest(Vst3Module& module, const v3_tuid classId, std::int32_t channels)
      : instance(module, classId), channels(static_cast<std::size_t>(channels)) {}

  void set(std::int32_t frame, Control control, double value) override {
    switch (control) {
    case Control::Enabled: points.push_back({frame, bypassParameter, value > 0.5 ? 0.0 : 1.0}); return;
    case Control::Vowel: points.push_back({frame, vowelParameter, vowelValues.at(static_cast<std::size_t>(static_cast<int>(value)))}); return;
    case Control::Glide: {
      // The shortest text that reads back as `value`, as a user types it.
      char text[32] = {};
      std::to_chars(text, text + sizeof text - 1, value);
      const std::optional<double> position = instance.stringValue(glideParameter, text);
      EXPECT_TRUE(position) << text;
      points.push_back({frame, glideParameter, position.value_or(0.0)});
      return;
    }
    }
  }

  void process(const float* const* in, float* const* out, std::int32_t count) override {
    EXPECT_EQ(V3_OK, instance.process({in, in + channels}, {out, out + channels}, count, points));
    points.clear();
  }

  std::vector<unsigned char> saveState() override {
    const std::optional<std::vector<unsigned char>> state = instance.saveState();
    EXPECT_TRUE(state) << "the state was not saved";
    return state.value_or(std::vector<unsigned char>{});
  }

  bool loadState(const std::vector<unsigned char>& state) override { return instance.restoreState(state) == V3_OK; }

  Vst3Instance instance;

private:
  std::size_t channels;
  std::vector<ParameterPoint> points; // for the next block
};

class Vst3HostUnderTest : public PluginHostUnderTest {
public:
  std::unique_ptr<PluginUnderTest> make(const PluginIdentity& plugin, double sampleRate) override {
    if (module == nullptr) module = std::make_unique<Vst3Module>(VST3_BUNDLE);
    if (!module->loaded()) {
      ADD_FAILURE() << module->error();
      return nullptr;
    }
    v3_class_info info = {};
    const std::int32_t classCount = v3_cpp_obj(module->factory)->num_classes(module->factory);
    std::int32_t index = 0;
    for (; index < classCount; ++index)
      if (v3_cpp_obj(module->factory)->get_class_info(module->factory, index, &info) == V3_OK &&
          std::strcmp(info.name, plugin.name) == 0)
        break;
    if (index == classCount) {
      ADD_FAILURE() << "the factory has no class named " << plugin.name;
      return nullptr;
    }
    auto made = std::make_unique<Vst3PluginUnderTest>(*module, info.class_id, plugin.channelCount);
    if (!made->instance.created()) {
      ADD_FAILURE() << plugin.name << " was not created";
      return nullptr;
    }
    if (made->instance.start(sampleRate) != V3_OK) return nullptr;
    return made;
  }

private:
  std::unique_ptr<Vst3Module> module;
};

Vst3HostUnderTest vst3Host;

} // namespace

INSTANTIATE_TEST_SUITE_P(Vst3, PluginSuite, ::testing::Values(&vst3Host));
