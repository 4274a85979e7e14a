#pragma once
// The channels of one VST3 or CLAP plugin instance: a voice each
// (dsp/vowel_filter_voice.h), all following one set of controls, so that
// every channel sounds as the mono plugin does to the bit.
//
// Made and destroyed outside the audio thread: each voice tunes every vowel
// when it is made. The format's glue calls the rest from its processing
// thread, one call at a time, inside a DefaultFloatingPointMode.

#include <cstdint>
#include <vector>

#include "dsp/vowel_filter_voice.h"
#include "plugin/controls.h"

class VoiceChannels {
public:
  // `sampleRate` must be usable (VowelFilterVoice::usableSampleRate).
  VoiceChannels(float sampleRate, std::int32_t channelCount);

  // The settings the next process call follows.
  void apply(const PluginSettings& settings);
  // `count` samples of every channel, in[c] to out[c] (the same buffer, or apart).
  void process(const float* const* in, float* const* out, std::int32_t count);
  // As new channels with the present settings: the next call takes them at once.
  void reset();

  std::int32_t channelCount() const { return static_cast<std::int32_t>(voices.size()); }

private:
  std::vector<VowelFilterVoice> voices;
};
