#pragma once
// The logic of a voice: the vowel filter as a plugin format with control
// ports presents it (the LV2 plugin, the VST3 and CLAP plugins, the
// browser). Its controls are state, so that what a host shows is what is
// heard, whatever order they were set in and after any reload. Engaged means
// enabled with a vowel other than Off.
//
// With a glide of 0, engaging tunes the bank afresh and a vowel change while
// engaged retunes it, clearing its memories, so that every stretch of fixed
// settings is the module's output for that vowel to the bit (its golden
// renders). Bypassed, the input is copied bit for bit.
//
// With a glide above 0, a change moves over the glide time instead of at once,
// and the memories are kept. A vowel change while engaged moves each formant
// from where it is to the new vowel's, evenly in log-frequency: exact
// coefficients at knots every glideKnotInterval samples, each knot's angle the
// last one's times a fixed ratio (tune's arithmetic, with the glide's own sine
// and cosine between the ends, glide_arithmetic.h), each coefficient ramped
// linearly from sample to sample between them. A section whose formant lies at
// or above Nyquist at one end (tune mutes it) keeps its frequency and has its
// coefficients scaled to or from zero instead, since a glide towards Nyquist
// would move its poles onto the unit circle; (a1, a2) on a straight line
// between two stable pairs, or towards (0, 0), stays stable. A section whose
// formant moves to one above a third of the rate but below Nyquist (an angle
// from 2*pi/3 to pi) fades out in the same way at the frequency it has, and
// once the glide ends it takes tune's coefficients with its memories cleared,
// as glide 0 would: memories kept into such a section would come out louder
// than either vowel and ring, the more so the nearer Nyquist. Engaging and
// bypassing (the switch, a vowel from or to Off) cross-fade the dry input and
// the filtered signal (FormantFilterBank::Fade), the filtered share along
// u*u*(3 - 2*u) for u from 0 to 1, so that the envelope bends nowhere; engaging
// from fully bypassed tunes afresh and fades in. A change during a glide or a
// fade starts from where it is, never jumps: a glide from the coefficients and
// frequencies it has reached, a fade from the share and its slope (a cubic from
// there to the end, flat at the end). Once a glide ends, the bank runs with the
// new vowel's tuned coefficients, as after a tune.
// Everything is fixed to the bit, as the bank is.
//
// The logic runs once for all the channels its back end, Filter, filters:
// the channels share their controls, so they share the coefficients, their
// ramps and the fade, and only the memories are each channel's own. Filter
// holds the sections' coefficients and every channel's memories, and
// supplies:
//   Input, Output              a call's buffers: one channel's, or one a channel
//   setCoefficients(k, c)      section k's coefficients in every channel;
//                              memories untouched
//   clearMemories()            every memory of every channel to +0.0, as a
//                              tune leaves them
//   clearMemories(k)           section k's, in every channel
//   copy(in, out, at, count)   samples [at, at + count) of every channel from
//                              input to output, bit for bit
//   mix(in, out, at, count)    the same samples through the bank's block loop
//                              (FormantFilterBank::mixBlock) in each channel
//   mixRamped(in, out, at, count, ramp, fade)
//                              through its ramped loop (mixBlockRamped), every
//                              channel with `ramp` and `fade`, which it leaves
//                              as the mono loop leaves them
//   clearNonFiniteMemories()   FormantFilterBank::clearNonFiniteMemories in
//                              each channel
// VowelFilterVoice (one bank) and MultichannelVoice (the channels side by
// side in SIMD lanes) are the two; voice_control.cpp instantiates the logic
// for each, so that each channel of either gives the bits of the other.
//
// The module (vowel_filter/) keeps its own rules instead: its Gain and Vowel
// are signals a host wires, and whichever changed last decides; it has no glide.

#include <cstdint>

#include "dsp/formant_filter_bank.h"
#include "dsp/vowels.h"

template <class Filter> class VoiceControl {
public:
  using Input = typename Filter::Input;
  using Output = typename Filter::Output;

  // A rate a voice can filter at: within float's range, and above 0 once
  // rounded to the float the voice runs at (1e-300 rounds to 0). Callers
  // that take a double rate check it before they make a voice.
  static bool usableSampleRate(double sampleRate);

  // The longest glide in milliseconds; a longer setting counts as this.
  static constexpr float maxGlide = 10000.0f;
  // Samples between two knots of a glide's coefficients.
  static constexpr std::int32_t glideKnotInterval = 64;

  // The settings the next process call follows; set in any order, any number
  // of times between calls. A vowel outside 0..lastVowel counts as Off. A
  // glide in milliseconds: 0, below 0 or not a number counts as 0, above
  // maxGlide as maxGlide; it is read when the next call finds a change, which
  // then takes glide * sampleRate / 1000 samples, rounded to the nearest
  // (at least 1).
  void setVowel(std::int16_t number) { vowel = number >= vowelOff && number <= lastVowel ? number : vowelOff; }
  void setEnabled(bool on) { enabled = on; }
  void setGlide(float milliseconds) {
    glide = milliseconds > 0.0f ? (milliseconds < maxGlide ? milliseconds : maxGlide) : 0.0f;
  }

  // `count` samples of every channel from `in` to `out` (each channel's the
  // same buffer, or apart from every input), after following the settings;
  // nothing for a count of 0 or below. No allocation, lock or system call.
  void process(Input in, Output out, std::int32_t count);

  // As a new voice with the present settings: the next call takes them at
  // once, tuning afresh, without a glide.
  void reset() { fresh = true; }

protected:
  // `sampleRate` must be usable; `filter` holds the voice's channels. Starts
  // enabled on the default vowel, glide 0. Tunes every vowel once (some
  // 70 us), so that no change has to: make voices outside the audio thread.
  VoiceControl(float sampleRate, const Filter& filter);

  Filter filter;

private:
  // How a section moves during a glide: log2 of its angle and its level (1
  // tuned, 0 muted), each linear in the glide's position from start to target.
  struct SectionPath {
    double startLog, targetLog;
    double startAngle, targetAngle; // the path's ends
    double knotRatio;               // from one knot's angle to the next's
    double knotAngle;               // the last knot's
    double startLevel, targetLevel;
    FormantFilterBank::SectionCoefficients target; // tune's, once the glide ends
    bool startsAfresh; // fades out, then takes target with cleared memories
  };

  // A vowel's tuning at the voice's rate: tune's coefficients, and the
  // angles with their base-2 logarithms (0 for a muted section).
  struct VowelTuning {
    FormantFilterBank::SectionCoefficients coefficients[FormantFilterBank::sectionCount];
    double angle[FormantFilterBank::sectionCount];
    double log[FormantFilterBank::sectionCount];
  };

  void follow();
  void tuneAfresh();
  void holdCoefficients(int k, const FormantFilterBank::SectionCoefficients& coefficients);
  void startGlide(std::int32_t length);
  void startKnot();
  void startFade(double target, std::int32_t length);
  double share() const;
  std::int32_t glideLength() const;

  float sampleRate;                  // samples per second
  VowelTuning tunings[lastVowel];    // vowels 1 to lastVowel
  std::int16_t vowel = defaultVowel; // the setting
  bool enabled = true;               // the setting
  float glide = 0.0f;                // the setting, in milliseconds
  bool fresh = true;                 // the next call takes the settings at once
  bool engaged = false;              // the aim: filtered, heading for tunedVowel
  std::int16_t tunedVowel = vowelOff;

  // The coefficients the glide loop filters with: the filter's own, widened,
  // with steps of 0 while no glide runs.
  FormantFilterBank::CoefficientRamp ramp = {};
  bool gliding = false;
  SectionPath paths[FormantFilterBank::sectionCount] = {};
  std::int32_t glideSamples = 0; // the glide's length
  std::int32_t glideDone = 0;    // samples of it filtered
  std::int32_t knotAt = 0;       // the position of the knot the ramp heads for
  double knots[FormantFilterBank::sectionCount][3] = {}; // its coefficients b0, a1, a2

  // The share of the filtered signal: 1 filtered, 0 bypassed, and while a
  // fade runs, the fade's.
  double wet = 1.0;            // while no fade runs
  FormantFilterBank::Fade fade = {};
  std::int32_t fadeLeft = 0;   // samples until the fade reaches its end
  double fadeTarget = 1.0;     // 1 engaging, 0 bypassing
};
