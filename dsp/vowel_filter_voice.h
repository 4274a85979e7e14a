#pragma once
// One channel of the vowel filter as a plugin format with control ports
// presents it (the LV2 plugin, the browser): its controls are state, so that
// what a host shows is what is heard, whatever order they were set in and
// after any reload. Engaged means enabled with a vowel other than Off.
//
// Engaging tunes the bank afresh and a vowel change while engaged retunes it,
// clearing its memories, so that every stretch of fixed settings is the
// module's output for that vowel to the bit (its golden renders). Bypassed,
// the input is copied bit for bit.
//
// The module (vowel_filter/) keeps its own rules instead: its Gain and Vowel
// are signals a host wires, and whichever changed last decides.

#include <cstdint>

#include "dsp/formant_filter_bank.h"
#include "dsp/vowels.h"

class VowelFilterVoice {
public:
  // A rate the voice can filter at: finite, above 0 and within float's range.
  static bool usableSampleRate(double sampleRate);

  // `sampleRate` must be usable. Starts enabled on the default vowel.
  explicit VowelFilterVoice(float sampleRate) : sampleRate(sampleRate) {}

  // The settings the next process call follows; set in any order, any number
  // of times between calls. A vowel outside 0..lastVowel counts as Off.
  void setVowel(std::int16_t number) { vowel = number >= vowelOff && number <= lastVowel ? number : vowelOff; }
  void setEnabled(bool on) { enabled = on; }

  // `count` samples from `in` to `out` (the same buffer, or apart), after
  // following the settings; nothing for a count of 0 or below. No allocation,
  // lock or system call.
  void process(const float* in, float* out, std::int32_t count);

  // As a new voice with the present settings: the next call tunes afresh.
  void reset() { engaged = false; }

private:
  FormantFilterBank bank;
  float sampleRate;                 // samples per second, for every tune
  std::int16_t vowel = defaultVowel; // the setting
  bool enabled = true;              // the setting
  bool engaged = false;             // filtering: the bank is tuned to tunedVowel
  std::int16_t tunedVowel = vowelOff;
};
