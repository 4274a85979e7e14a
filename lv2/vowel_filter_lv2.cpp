// The vowel filter as LV2 plugins, mono and stereo (lv2/plugin.h): glue
// between LV2's plugin interface and the DSP core's voice, whose controls are
// state: the mono voice (dsp/vowel_filter_voice.h) for the mono plugin, the
// multichannel voice (dsp/multichannel_voice.h) for the stereo one, its two
// channels following the same three controls, filtered side by side. The
// bundle's Turtle files, which describe the ports, are written at build time
// by make_turtle.cpp. Only lv2_descriptor leaves the library (exports.map).
//
// The host calls instantiate, connect_port, activate, run, deactivate and
// cleanup as LV2 prescribes: connect_port at any time outside run, run only
// between activate and deactivate, never two calls on one instance at once.

#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>

#include <lv2/core/lv2.h>

#include "dsp/floating_point_mode.h"
#include "dsp/multichannel_voice.h"
#include "dsp/vowel_filter_voice.h"
#include "dsp/vowels.h"
#include "lv2/plugin.h"

namespace {

// The vowel a control value selects: the nearest whole number, or Off when
// that is not a vowel number (below 0, above lastVowel) or the value is not a
// number.
std::int16_t vowelNumber(float value) {
  const float nearest = std::round(value);
  if (!(nearest >= vowelOff && nearest <= lastVowel)) return vowelOff;
  return static_cast<std::int16_t>(nearest);
}

class VowelFilterPlugin {
public:
  VowelFilterPlugin(float sampleRate, const Lv2Plugin& ports) : ports(ports) {
    if (channels() == 1) mono.emplace(sampleRate);
    else multichannel.emplace(sampleRate, channels());
  }

  // The host's buffers, valid until it connects the port again.
  void connect(std::uint32_t port, void* data) {
    for (std::int32_t c = 0; c < channels(); ++c) {
      if (port == ports.in[c]) in[c] = static_cast<const float*>(data);
      if (port == ports.out[c]) out[c] = static_cast<float*>(data);
    }
    if (port == ports.enabled) enabled = static_cast<const float*>(data);
    if (port == ports.vowel) vowel = static_cast<const float*>(data);
    if (port == ports.glide) glide = static_cast<const float*>(data);
  }

  // Starts afresh, as a new instance: the next run tunes to what the
  // controls then hold.
  void activate() {
    if (mono) mono->reset();
    else multichannel->reset();
  }

  // `count` samples of each channel from in to out (the same buffer or
  // apart), as the controls hold them now. No allocation, lock or system call.
  void run(std::uint32_t count) {
    // Unconnected, as by a host that knows the plugin before the Glide port,
    // or a session saved before it: no glide.
    const float glideNow = glide != nullptr ? *glide : 0.0f;
    const std::int16_t vowelNow = vowelNumber(*vowel);
    const bool enabledNow = *enabled > 0.0f; // LV2's toggle: above 0 is on
    const auto follow = [&](auto& voice) {
      voice.setVowel(vowelNow);
      voice.setEnabled(enabledNow);
      voice.setGlide(glideNow);
    };
    if (mono) follow(*mono);
    else follow(*multichannel);
    // The voice counts in 32-bit signed numbers: a longer call is filtered
    // in parts, exactly as if the host had split it.
    constexpr std::uint32_t longestPart = 1u << 30;
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t part = count - done < longestPart ? count - done : longestPart;
      const float* from[maxLv2Channels];
      float* to[maxLv2Channels];
      for (std::int32_t c = 0; c < channels(); ++c) from[c] = in[c] + done, to[c] = out[c] + done;
      if (mono) mono->process(from[0], to[0], static_cast<std::int32_t>(part));
      else multichannel->process(from, to, static_cast<std::int32_t>(part));
      done += part;
    }
  }

private:
  std::int32_t channels() const { return ports.identity.channelCount; }

  const Lv2Plugin& ports;
  std::optional<VowelFilterVoice> mono;            // the mono plugin's
  std::optional<MultichannelVoice> multichannel;   // the stereo plugin's
  static_assert(maxLv2Channels <= MultichannelVoice::maxChannels);
  const float* in[maxLv2Channels] = {};
  float* out[maxLv2Channels] = {};
  const float* enabled = nullptr;
  const float* vowel = nullptr;
  const float* glide = nullptr; // null while the host leaves it unconnected
};

VowelFilterPlugin& plugin(LV2_Handle instance) { return *static_cast<VowelFilterPlugin*>(instance); }

// No instance at a rate the filter cannot run at: not finite, beyond float's
// range, or 0 or below as a float.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*, const LV2_Feature* const*);

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) { plugin(instance).connect(port, data); }

void activate(LV2_Handle instance) {
  const DefaultFloatingPointMode mode;
  plugin(instance).activate();
}

void run(LV2_Handle instance, std::uint32_t count) {
  const DefaultFloatingPointMode mode;
  plugin(instance).run(count);
}

void cleanup(LV2_Handle instance) { delete &plugin(instance); }

const void* extensionData(const char*) { return nullptr; }

// By the index of lv2Plugins.
const LV2_Descriptor descriptors[] = {
    {lv2Mono.identity.lv2Uri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData},
    {lv2Stereo.identity.lv2Uri, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData},
};
static_assert(std::size(descriptors) == std::size(lv2Plugins), "a descriptor for every plugin");

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*, const LV2_Feature* const*) {
  if (!VowelFilterVoice::usableSampleRate(sampleRate)) return nullptr;
  const std::size_t index = descriptor == &descriptors[1] ? 1 : 0;
  const DefaultFloatingPointMode mode;
  return new (std::nothrow) VowelFilterPlugin(static_cast<float>(sampleRate), *lv2Plugins[index]);
}

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index < std::size(descriptors) ? &descriptors[index] : nullptr;
}
