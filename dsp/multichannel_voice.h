#pragma once
// Several channels of the vowel filter that share their controls, as a
// stereo or multichannel plugin runs them (the LV2, VST3 and CLAP stereo
// plugins): the voice's logic (dsp/voice_control.h, where its behaviour is
// described) runs once for all of them, its coefficients, glide and fade
// shared by every channel, and the channels are filtered side by side in
// the lanes of SIMD registers (dsp/formant_filter_lanes.h), each channel's
// memories in its own lane. Each channel's output is bit for bit what a
// VowelFilterVoice given the same settings, calls and input gives, a NaN or
// an infinity in one channel included, which reaches no other.
//
// Made and destroyed outside the audio thread (it tunes every vowel, and
// choosing the lanes' path reads the processor's features); the rest from
// the audio thread, one call at a time.

#include <cstdint>

#include "dsp/formant_filter_bank.h"
#include "dsp/formant_filter_lanes.h"
#include "dsp/voice_control.h"

// The multichannel voice's back end, as VoiceControl's Filter: channels
// 0 to channels - 1 in the lanes of one FormantFilterLanes, every lane with
// the same coefficients, filtered on one path.
struct LaneBanks {
  using Input = const float* const*;
  using Output = float* const*;

  // 1 <= channels <= FormantFilterLanes::laneCount; `path` available.
  LaneBanks(int channels, LanePath path) : channels(channels), path(path) {}

  void setCoefficients(int k, const FormantFilterBank::SectionCoefficients& c) { lanes.setCoefficients(k, c); }
  void clearMemories() { lanes.clearMemories(); }
  void clearMemories(int k);
  void copy(Input in, Output out, std::int32_t at, std::int32_t count);
  void mix(Input in, Output out, std::int32_t at, std::int32_t count);
  void mixRamped(Input in, Output out, std::int32_t at, std::int32_t count, FormantFilterBank::CoefficientRamp& ramp,
                 FormantFilterBank::Fade* fade);
  void clearNonFiniteMemories() { lanes.clearNonFiniteMemories(channels); }

  int channels;
  LanePath path;
  FormantFilterLanes lanes;
  // The voice's ramp in lanes 0 to channels - 1, as the lanes' ramped loop
  // takes it: set from the voice's before each call, read back after it.
  FormantFilterLanes::Ramp laneRamp;
};

class MultichannelVoice : public VoiceControl<LaneBanks> {
public:
  static constexpr int maxChannels = FormantFilterLanes::laneCount;

  // `channels` (1 to maxChannels) at `sampleRate` (usable), filtered on the
  // fastest path for them (fastestLanePath), or on `path` (available), as
  // tests force it. Starts enabled on the default vowel, glide 0.
  MultichannelVoice(float sampleRate, int channels);
  MultichannelVoice(float sampleRate, int channels, LanePath path);

  // process(in, out, count) filters in[c] to out[c] for every channel c:
  // each out[c] is in[c] or overlaps no input.

  int channelCount() const { return filter.channels; }
};
