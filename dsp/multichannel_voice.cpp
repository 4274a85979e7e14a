#include "multichannel_voice.h"

#include <cstring>

#include "dsp/vowels.h"

namespace {
constexpr int laneCount = FormantFilterLanes::laneCount;
constexpr int sectionCount = FormantFilterBank::sectionCount;
} // namespace

void LaneBanks::clearMemories(int k) {
  for (int c = 0; c < laneCount; ++c) lanes.y1[k][c] = lanes.y2[k][c] = lanes.x1[k][c] = lanes.x2[k][c] = 0.0f;
}

void LaneBanks::copy(Input in, Output out, std::int32_t at, std::int32_t count) {
  // Bytes, never float values: a signalling NaN keeps its bits.
  for (int c = 0; c < channels; ++c)
    std::memmove(out[c] + at, in[c] + at, static_cast<std::size_t>(count) * sizeof(float));
}

void LaneBanks::mix(Input in, Output out, std::int32_t at, std::int32_t count) {
  const float* from[laneCount];
  float* to[laneCount];
  for (int c = 0; c < channels; ++c) from[c] = in[c] + at, to[c] = out[c] + at;
  std::int32_t lastLoud[laneCount];
  lanes.mixBlock(path, from, to, channels, count, quietThreshold, lastLoud);
}

void LaneBanks::mixRamped(Input in, Output out, std::int32_t at, std::int32_t count,
                          FormantFilterBank::CoefficientRamp& ramp, FormantFilterBank::Fade* fade) {
  const float* from[laneCount];
  float* to[laneCount];
  for (int c = 0; c < channels; ++c) from[c] = in[c] + at, to[c] = out[c] + at;
  for (int k = 0; k < sectionCount; ++k) {
    const FormantFilterBank::SectionRamp& r = ramp.sections[k];
    for (int c = 0; c < channels; ++c) {
      laneRamp.b0[k][c] = r.b0, laneRamp.a1[k][c] = r.a1, laneRamp.a2[k][c] = r.a2;
      laneRamp.b0Step[k][c] = r.b0Step, laneRamp.a1Step[k][c] = r.a1Step, laneRamp.a2Step[k][c] = r.a2Step;
    }
  }
  lanes.mixBlockRamped(path, from, to, channels, count, laneRamp, fade);
  // Every lane's ramp moved as lane 0's: the voice's.
  for (int k = 0; k < sectionCount; ++k) {
    FormantFilterBank::SectionRamp& r = ramp.sections[k];
    r.b0 = laneRamp.b0[k][0], r.a1 = laneRamp.a1[k][0], r.a2 = laneRamp.a2[k][0];
  }
}

MultichannelVoice::MultichannelVoice(float sampleRate, int channels)
    : MultichannelVoice(sampleRate, channels, fastestLanePath(channels)) {}

MultichannelVoice::MultichannelVoice(float sampleRate, int channels, LanePath path)
    : VoiceControl(sampleRate, LaneBanks(channels, path)) {}
