#include "vowel_filter_voice.h"

#include <cmath>
#include <cstring>
#include <limits>

bool VowelFilterVoice::usableSampleRate(double sampleRate) {
  return std::isfinite(sampleRate) && sampleRate > 0.0 && sampleRate <= std::numeric_limits<float>::max();
}

void VowelFilterVoice::process(const float* in, float* out, std::int32_t count) {
  const bool engage = enabled && vowel != vowelOff;
  if (engage && (!engaged || vowel != tunedVowel)) tunedVowel = vowel, bank.tune(vowel, sampleRate);
  engaged = engage;
  if (count <= 0) return;
  if (engaged) {
    bank.mixBlock(in, out, count, quietThreshold);
    bank.clearNonFiniteMemories();
  } else {
    // Bytes, never float values: a signalling NaN keeps its bits.
    std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(float));
  }
}
