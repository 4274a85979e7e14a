// The cases every plugin format passes (tests/support/plugin_suite.h),
// through the build's bundle as lilv loads it, mono and stereo: controls
// as their ports' values, each change set between two runs at its frame, as
// hosts that split their blocks do; the state as a host saves a session, the
// three control values, restored before the first run.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tests/lv2/lilv_host.h"
#include "tests/support/plugin_suite.h"

namespace {

// A value as the host writes it into a port, converted in the host's own
// mode; the exception flags that raises are the host's, not the plugin's,
// and are not left for the suite to count against the plugin. The volatile
// accesses keep the conversion between the register's save and restore,
// where a compiler could otherwise move it.
float portValue(double value) {
  const ScopedCallerMode hostsOwn(_mm_getcsr());
  const volatile double given = value;
  const volatile float converted = static_cast<float>(given);
  return converted;
}

class Lv2PluginUnderTest : public PluginUnderTest {
public:
  Lv2PluginUnderTest(const LilvBundle& bundle, double sampleRate)
      : channels(bundle.ports.identity.channelCount), instance(bundle, sampleRate) {}

  void set(std::int32_t frame, Control control, double value) override { changes.push_back({frame, control, value}); }

  void process(const float* const* in, float* const* out, std::int32_t count) override {
    std::int32_t done = 0;
    for (const plugin_suite::SettingChange& change : changes) {
      runFrom(in, out, done, change.at - done);
      done = change.at;
      const float value = portValue(change.value);
      switch (change.control) {
      case Control::Enabled: instance.enabled = value; break;
      case Control::Vowel: instance.vowel = value; break;
      case Control::Glide: instance.glide = value; break;
      }
    }
    changes.clear();
    runFrom(in, out, done, count - done);
  }

  std::vector<unsigned char> saveState() override {
    const float values[] = {instance.enabled, instance.vowel, instance.glide};
    std::vector<unsigned char> state(sizeof values);
    std::memcpy(state.data(), values, sizeof values);
    return state;
  }

  bool loadState(const std::vector<unsigned char>& state) override {
    float values[3];
    if (state.size() != sizeof values) return false;
    std::memcpy(values, state.data(), sizeof values);
    instance.enabled = values[0];
    instance.vowel = values[1];
    instance.glide = values[2];
    return true;
  }

private:
  void runFrom(const float* const* in, float* const* out, std::int32_t offset, std::int32_t count) {
    if (count <= 0) return;
    const float* from[maxLv2Channels];
    float* to[maxLv2Channels];
    for (std::int32_t c = 0; c < channels; ++c) {
      from[c] = in[c] + offset;
      to[c] = out[c] + offset;
    }
    instance.connectChannels(from, to);
    instance.run(static_cast<std::uint32_t>(count));
  }

  std::int32_t channels;
  PluginInstance instance;
  std::vector<plugin_suite::SettingChange> changes; // for the next process call
};

class LilvHostUnderTest : public PluginHostUnderTest {
public:
  std::unique_ptr<PluginUnderTest> make(const PluginIdentity& plugin, double sampleRate) override {
    const LilvBundle& bundle = plugin.channelCount == 1 ? mono : stereo;
    if (bundle.plugin == nullptr) {
      ADD_FAILURE() << "the bundle does not describe " << plugin.lv2Uri;
      return nullptr;
    }
    try {
      return std::make_unique<Lv2PluginUnderTest>(bundle, sampleRate);
    } catch (const std::runtime_error&) {
      return nullptr; // instantiate refused the rate
    }
  }

private:
  const LilvBundle mono{lv2Mono};
  const LilvBundle stereo{lv2Stereo};
};

LilvHostUnderTest lilvHost;

} // namespace

INSTANTIATE_TEST_SUITE_P(Lv2, PluginSuite, ::testing::Values(&lilvHost));
