// The cases every plugin format passes (tests/support/plugin_suite.h),
// through the build's .clap file as our CLAP host drives it: controls as
// parameter events at their frames, Enabled as the bypass parameter turned
// round, a Glide in milliseconds typed in through the plugin's own
// text_to_value; state through CLAP's streams.

#include <charconv>
#include <exception>
#include <memory>

#include "tests/clap/clap_file_under_test.h"
#include "tests/support/plugin_suite.h"

namespace {

class ClapPluginUnderTest : public PluginUnderTest {
public:
  explicit ClapPluginUnderTest(const PluginIdentity& plugin) : instance(clapFileUnderTest(), plugin.clapId) {}

  void set(std::int32_t frame, Control control, double value) override {
    const auto at = static_cast<std::uint32_t>(frame);
    switch (control) {
    case Control::Enabled: instance.setParameter(at, bypassParameter, value > 0.5 ? 0.0 : 1.0); return;
    case Control::Vowel: instance.setParameter(at, vowelParameter, value); return;
    case Control::Glide: {
      // The shortest text that reads back as `value`, as a user types it.
      char text[32] = {};
      std::to_chars(text, text + sizeof text - 1, value);
      double position = 0.0;
      EXPECT_TRUE(instance.params->text_to_value(instance.plugin, glideParameter, text, &position)) << text;
      instance.setParameter(at, glideParameter, position);
      return;
    }
    }
  }

  void process(const float* const* in, float* const* out, std::int32_t count) override {
    EXPECT_EQ(CLAP_PROCESS_CONTINUE, instance.process(in, out, static_cast<std::uint32_t>(count)));
  }

  std::vector<unsigned char> saveState() override {
    const std::optional<std::vector<unsigned char>> state = instance.saveState();
    EXPECT_TRUE(state.has_value()) << "the state was not saved";
    return state.value_or(std::vector<unsigned char>{});
  }

  bool loadState(const std::vector<unsigned char>& state) override { return instance.loadState(state); }

  ClapInstance instance;
};

class ClapHostUnderTest : public PluginHostUnderTest {
public:
  std::unique_ptr<PluginUnderTest> make(const PluginIdentity& plugin, double sampleRate) override {
    try {
      auto made = std::make_unique<ClapPluginUnderTest>(plugin);
      if (!made->instance.activate(sampleRate)) return nullptr;
      return made;
    } catch (const std::exception& failure) {
      ADD_FAILURE() << failure.what();
      return nullptr;
    }
  }
};

ClapHostUnderTest clapHost;

} // namespace

INSTANTIATE_TEST_SUITE_P(Clap, PluginSuite, ::testing::Values(&clapHost));
