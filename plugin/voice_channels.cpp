#include "plugin/voice_channels.h"

VoiceChannels::VoiceChannels(float sampleRate, std::int32_t channelCount) {
  voices.reserve(static_cast<std::size_t>(channelCount));
  for (std::int32_t c = 0; c < channelCount; ++c) voices.emplace_back(sampleRate);
}

void VoiceChannels::apply(const PluginSettings& settings) {
  const float glide = glideMilliseconds(settings.glidePosition);
  for (VowelFilterVoice& voice : voices) {
    voice.setEnabled(settings.enabled);
    voice.setVowel(settings.vowel);
    voice.setGlide(glide);
  }
}

void VoiceChannels::process(const float* const* in, float* const* out, std::int32_t count) {
  for (std::size_t c = 0; c < voices.size(); ++c) voices[c].process(in[c], out[c], count);
}

void VoiceChannels::reset() {
  for (VowelFilterVoice& voice : voices) voice.reset();
}
