#pragma once
// One channel of the vowel filter as a plugin format with control ports
// presents it (the mono LV2, VST3 and CLAP plugins, the browser): the voice's
// logic (dsp/voice_control.h, where its behaviour is described) over one
// FormantFilterBank, filtered by the bank's block loops that the build
// chooses (SSE2 where it has it).

#include <cstdint>
#include <cstring>

#include "dsp/formant_filter_bank.h"
#include "dsp/voice_control.h"
#include "dsp/vowels.h"

// The mono voice's back end, as VoiceControl's Filter: one bank.
struct OneBank {
  using Input = const float*;
  using Output = float*;

  void setCoefficients(int k, const FormantFilterBank::SectionCoefficients& c) { bank.setCoefficients(k, c); }
  void clearMemories() { bank.clearMemories(); }
  void clearMemories(int k) { bank.y1[k] = bank.y2[k] = bank.x1[k] = bank.x2[k] = 0.0f; }
  void copy(Input in, Output out, std::int32_t at, std::int32_t count) {
    // Bytes, never float values: a signalling NaN keeps its bits.
    std::memmove(out + at, in + at, static_cast<std::size_t>(count) * sizeof(float));
  }
  void mix(Input in, Output out, std::int32_t at, std::int32_t count) {
    bank.mixBlock(in + at, out + at, count, quietThreshold);
  }
  void mixRamped(Input in, Output out, std::int32_t at, std::int32_t count, FormantFilterBank::CoefficientRamp& ramp,
                 FormantFilterBank::Fade* fade) {
    bank.mixBlockRamped(in + at, out + at, count, ramp, fade);
  }
  void clearNonFiniteMemories() { bank.clearNonFiniteMemories(); }

  FormantFilterBank bank;
};

class VowelFilterVoice : public VoiceControl<OneBank> {
public:
  // `sampleRate` must be usable (usableSampleRate). Starts enabled on the
  // default vowel, glide 0. Tunes every vowel once (some 70 us), so that no
  // change has to: make voices outside the audio thread.
  explicit VowelFilterVoice(float sampleRate) : VoiceControl(sampleRate, OneBank{}) {}
};
