#pragma once
// Golden renders of glides: noise through a voice (dsp/vowel_filter_voice.h)
// whose settings a script changes at given samples, hashed over the output's
// bit patterns (hashSamples). Any format with a glide replays a script by
// splitting its calls at each step's sample and setting the step's controls
// before the call that starts there; the hash must not depend on how the
// calls are sliced otherwise. The hashes are the DSP core's renders, the same
// in every build of the compiler matrix and on 32-bit x86; a change to a
// hash is a change to what users hear.

#include <cstdint>
#include <vector>

#include "tests/support/golden_render.h"

// From sample `at` on: the glide in milliseconds, the switch and the vowel.
struct GlideStep {
  std::int32_t at;
  float glide;
  bool enabled;
  std::int16_t vowel;
};

struct GlideRender {
  const char* name;
  float sampleRate;
  std::int32_t length; // samples of makeSignal(TestSignal::Noise, length)
  std::vector<GlideStep> steps; // the first at 0, then in order
  std::uint32_t hash;
};

inline const GlideRender glideRenders[] = {
    {"glide 0: A, then O while engaged (today's retune)", 44100.0f, 6000,
     {{0, 0.0f, true, 1}, {2000, 0.0f, true, 7}}, 0xE3FDE700u},
    {"A to O, 30 ms", 44100.0f, 6000, {{0, 30.0f, true, 1}, {2000, 30.0f, true, 7}}, 0x396477D0u},
    {"EE to OO, 10 ms at 96 kHz", 96000.0f, 6000, {{0, 10.0f, true, 4}, {1000, 10.0f, true, 8}}, 0x309FA4F9u},
    {"OO to EE, 50 ms at 48 kHz", 48000.0f, 6000, {{0, 50.0f, true, 8}, {1000, 50.0f, true, 4}}, 0xD6BBC4E1u},
    {"Off to A: fade in from bypass, 20 ms", 44100.0f, 4000, {{0, 20.0f, true, 0}, {1000, 20.0f, true, 1}},
     0x4BB3E520u},
    {"A to Off: fade out to bypass, 20 ms", 44100.0f, 4000, {{0, 20.0f, true, 1}, {1000, 20.0f, true, 0}},
     0xFF4BC341u},
    {"switched off, on, off on E, 15 ms", 48000.0f, 6000,
     {{0, 15.0f, false, 3}, {1000, 15.0f, true, 3}, {3000, 15.0f, false, 3}}, 0x4CEE6296u},
    {"A to O, then EE halfway through the glide, 30 ms", 44100.0f, 6000,
     {{0, 30.0f, true, 1}, {1000, 30.0f, true, 7}, {1661, 30.0f, true, 4}}, 0xCBF3E201u},
    {"engaging U, bypassed halfway, engaging I halfway back, 20 ms", 44100.0f, 6000,
     {{0, 20.0f, false, 9}, {1000, 20.0f, true, 9}, {1441, 20.0f, false, 9}, {1700, 20.0f, true, 6}},
     0x0F8C8781u},
    {"bypassed halfway through a glide, 30 ms", 44100.0f, 6000,
     {{0, 30.0f, true, 2}, {1000, 30.0f, true, 5}, {1500, 30.0f, true, 0}}, 0x5270384Au},
    {"A to EE at 7000 Hz: EE's third formant lies above Nyquist, 30 ms", 7000.0f, 3000,
     {{0, 30.0f, true, 1}, {500, 30.0f, true, 4}}, 0xAAA0B34Du},
    {"EE to A at 7000 Hz, 30 ms", 7000.0f, 3000, {{0, 30.0f, true, 4}, {500, 30.0f, true, 1}}, 0xB8DCDFDBu},
    {"A to EE at 7000 Hz, back to OO halfway, 50 ms", 7000.0f, 3000,
     {{0, 50.0f, true, 1}, {500, 50.0f, true, 4}, {675, 50.0f, true, 8}}, 0x73E9FFDAu},
    {"a glide of 2 s, cut short by glide 0", 8000.0f, 6000,
     {{0, 2000.0f, true, 10}, {100, 2000.0f, true, 3}, {5000, 0.0f, true, 7}}, 0x4C8D1F8Du},
    {"a glide of 1 s, the plugins' longest Glide, cut short by glide 0", 8000.0f, 6000,
     {{0, 1000.0f, true, 10}, {100, 1000.0f, true, 3}, {5000, 0.0f, true, 7}}, 0xA17B3402u},
};
