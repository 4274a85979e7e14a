#pragma once
// The channels of one VST3 or CLAP plugin instance, all following one set
// of controls, so that every channel sounds as the mono plugin does to the
// bit: one channel on the mono voice (dsp/vowel_filter_voice.h), several on
// the multichannel voice (dsp/multichannel_voice.h), which filters them side
// by side in SIMD lanes for less than a mono voice's cost each.
//
// Made and destroyed outside the audio thread: the voice tunes every vowel
// when it is made. The format's glue calls the rest from its processing
// thread, one call at a time, inside a DefaultFloatingPointMode.

#include <cstdint>
#include <optional>

#include "dsp/multichannel_voice.h"
#include "dsp/vowel_filter_voice.h"
#include "plugin/controls.h"

class VoiceChannels {
public:
  // `sampleRate` must be usable (VowelFilterVoice::usableSampleRate);
  // 1 <= channelCount <= MultichannelVoice::maxChannels.
  VoiceChannels(float sampleRate, std::int32_t channelCount);

  // The settings the next process call follows.
  void apply(const PluginSettings& settings);
  // `count` samples of every channel, in[c] to out[c]: each out[c] is in[c]
  // or overlaps no input.
  void process(const float* const* in, float* const* out, std::int32_t count);
  // As new channels with the present settings: the next call takes them at once.
  void reset();

  std::int32_t channelCount() const { return mono ? 1 : channels->channelCount(); }

private:
  std::optional<VowelFilterVoice> mono;       // one channel
  std::optional<MultichannelVoice> channels;  // several
};
