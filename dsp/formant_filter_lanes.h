#pragma once
// Channels side by side: up to laneCount channels of the vowel filter, each a
// FormantFilterBank of its own, filtered together in the lanes of SIMD
// registers. Each lane does exactly the mono bank's arithmetic, in its order
// and with its types, so that each channel's output, memories and quiet
// position are bit for bit what its own bank's block loop gives. One
// channel's chain can never run faster than its latency; several channels'
// chains run side by side in one register for little more than one's cost.
//
// The fields hold what FormantFilterBank's fields of the same names hold, lane
// c of section k at [k][c]: the lanes of one section lie side by side, so that
// a register of lanes loads with one instruction. Each lane may hold
// coefficients of its own (tests give each a different vowel, or glide some
// while others hold still); a multichannel voice, whose channels share their
// controls, gives every lane the same (setCoefficients, Ramp::setSection).
// More channels than laneCount take several groups.
//
// Paths: the arithmetic of every path is the same, so every path gives the
// same bits; they differ in how many lanes a register holds. Portable runs
// each lane through the mono bank's portable loops; SSE2 holds 2 lanes in a
// register, AVX 4 and AVX-512 8, and WebAssembly's SIMD (simd128) 2. A path
// runs only where laneAvailable says so; the caller chooses one
// (fastestLanePath) outside the audio thread and passes it to every call.

#include <cstdint>

#include "dsp/formant_filter_bank.h"

enum class LanePath { portable, sse2, avx, avx512, simd128 };

// Whether this build has `path` and this processor and its operating system
// run it. Reads the processor's feature flags (cpuid): call it outside the
// audio thread. simd128 is a build's alone (-msimd128): a WebAssembly engine
// without SIMD refuses the whole module, never one path.
bool laneAvailable(LanePath path);

// The path that filters a group of `channels` channels fastest (of those
// available), from this project's measurements (make bench): the narrowest
// register that holds them all in one pass, SSE2 for 1 or 2, AVX for 3 or 4,
// AVX-512 for 5 to 8; in WebAssembly, simd128 for any number. A wider
// register's conversions between float and double take longer on the chain,
// so idle lanes cost more than a narrower path's passes save.
LanePath fastestLanePath(int channels);

struct FormantFilterLanes {
  static constexpr int sectionCount = FormantFilterBank::sectionCount;
  // Channels one group holds: the lanes of AVX-512's widest register.
  static constexpr int laneCount = 8;

  // Lane c as a bank, and lane c set to `bank` (0 <= c < laneCount).
  FormantFilterBank lane(int c) const;
  void setLane(int c, const FormantFilterBank& bank);
  // Section k's coefficients in every lane; memories untouched.
  void setCoefficients(int k, const FormantFilterBank::SectionCoefficients& coefficients);
  // Every lane's memories to +0.0, as a tune leaves them.
  void clearMemories();
  // FormantFilterBank::clearNonFiniteMemories for each of lanes 0 to
  // channels - 1: a lane whose memories are not all finite is cleared, the
  // others keep theirs. The caller runs it once per processing call, after
  // the samples, as the mono voice does.
  void clearNonFiniteMemories(int channels);

  // Lanes 0 to channels - 1 (1 <= channels <= laneCount) each as
  // FormantFilterBank::mixBlock: `count` samples of channel c from in[c] to
  // out[c], lane c left as its bank would be, and in lastLoud[c] the position
  // of the last output of channel c whose magnitude exceeds `loudness`, or -1.
  // Nothing for a count of 0 or below (lastLoud[c] -1). Each out[c] is in[c]
  // or overlaps no input; lanes from `channels` on are left as they were.
  // `path` must be available.
  void mixBlock(LanePath path, const float* const* in, float* const* out, int channels, std::int32_t count,
                float loudness, std::int32_t* lastLoud);

  // Each lane's glide: lane c of section k's FormantFilterBank::SectionRamp
  // at [k][c].
  struct Ramp {
    // The coefficients now, and what each gains per sample.
    double b0[sectionCount][laneCount] = {};
    double a1[sectionCount][laneCount] = {};
    double a2[sectionCount][laneCount] = {};
    double b0Step[sectionCount][laneCount] = {};
    double a1Step[sectionCount][laneCount] = {};
    double a2Step[sectionCount][laneCount] = {};

    FormantFilterBank::CoefficientRamp lane(int c) const;
    void setLane(int c, const FormantFilterBank::CoefficientRamp& ramp);
    // Section k's ramp in every lane.
    void setSection(int k, const FormantFilterBank::SectionRamp& ramp);
  };

  // Lanes 0 to channels - 1 each as FormantFilterBank::mixBlockRamped with
  // its lane of `ramp` and the one `fade` (or none): the channels of a voice
  // cross-fade together. Leaves each lane, its ramp and the fade as the mono
  // loop leaves them. The same contract as mixBlock otherwise.
  void mixBlockRamped(LanePath path, const float* const* in, float* const* out, int channels,
                      std::int32_t count, Ramp& ramp, FormantFilterBank::Fade* fade);

  // FormantFilterBank's fields, lane c of section k at [k][c]; the formulas
  // of the coefficients are there.
  float mixSum[laneCount] = {};                // rounded running sum of the last sample's section outputs
  float x1[sectionCount][laneCount] = {};      // previous input
  float x2[sectionCount][laneCount] = {};      // input before x1
  float y1[sectionCount][laneCount] = {};      // previous output
  float y2[sectionCount][laneCount] = {};      // output before y1
  float b0[sectionCount][laneCount] = {};      // Q*alpha / (1 + alpha)
  float b1[sectionCount][laneCount] = {};      // 0 / (1 + alpha)
  float b2[sectionCount][laneCount] = {};      // -Q*alpha / (1 + alpha) = -b0
  float a1[sectionCount][laneCount] = {};      // -2*cos(w) / (1 + alpha)
  float a2[sectionCount][laneCount] = {};      // (1 - alpha) / (1 + alpha)
};
