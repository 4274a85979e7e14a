#pragma once
// How long the vowel filter rings on after its input stops, for the formats
// that ask a plugin for its tail (VST3's getTailSamples; CLAP's tail
// extension): a host that stops calling a plugin whose input has fallen
// silent waits this long first, so that the filter's ring-out is heard.
//
// Each section of the bank is a two-pole resonator, its poles at radius
// sqrt(a2): its output falls by that factor each sample. A formant low
// against the rate rings longest (at Q 2, some 22 ms for 260 Hz at any usual
// rate), and so does one just below Nyquist, whose poles lie close to the
// unit circle.

#include <cstdint>

// The samples it takes, at `sampleRate` (usable, VowelFilterVoice), for the
// slowest section of any vowel to fall from full scale to the core's quiet
// threshold: 80 dB. UINT32_MAX where a section would never fall that far.
// Computes: the caller holds a DefaultFloatingPointMode.
std::uint32_t ringOutSamples(float sampleRate);
