#include "plugin/voice_channels.h"

VoiceChannels::VoiceChannels(float sampleRate, std::int32_t channelCount) {
  if (channelCount == 1) mono.emplace(sampleRate);
  else channels.emplace(sampleRate, channelCount);
}

void VoiceChannels::apply(const PluginSettings& settings) {
  const float glide = glideMilliseconds(settings.glidePosition);
  const auto follow = [&](auto& voice) {
    voice.setEnabled(settings.enabled);
    voice.setVowel(settings.vowel);
    voice.setGlide(glide);
  };
  if (mono) follow(*mono);
  else follow(*channels);
}

void VoiceChannels::process(const float* const* in, float* const* out, std::int32_t count) {
  if (mono) mono->process(in[0], out[0], count);
  else channels->process(in, out, count);
}

void VoiceChannels::reset() {
  if (mono) mono->reset();
  else channels->reset();
}
