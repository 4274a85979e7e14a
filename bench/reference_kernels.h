#pragma once
// The two references the module's processing routines are measured against.
// Built with the same compiler and flags as the module, into the same
// benchmark program, so that a ratio between them says something about the
// code and not about the machine.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

// One band-pass section's coefficients and memories, as the bank holds them.
struct BandPassSection {
  float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The floor: one section's recurrence alone, in the bank's fixed order and
// rounding (products and sums in double precision, left to right, one rounding
// to float per output), with its memories held in registers over the block.
// Its loop-carried chain (widen y1, multiply by a1, two subtractions, round)
// bounds any bit-exact bank from below: the bank's three sections are three
// such chains that can at best run side by side.
void runFloorSection(BandPassSection& section, const float* in, float* out, std::int32_t count);

// A typical peer: the same three band-pass sections and mix in plain float
// arithmetic, each section's memories kept in the object from sample to sample.
struct PlainFloatBank {
  BandPassSection sections[3];

  void process(const float* in, float* out, std::int32_t count);
};

// Uniform noise in [-1, 1), exactly representable: what every benchmark
// filters (the wasm benchmark makes the same).
std::vector<float> benchmarkNoise(std::int32_t length);

// The floor kernel over noise, one block of state.range(0) samples an
// iteration, as section 0 of `vowel` at `sampleRate`: the reference of every
// ratio table.
void floorKernel(benchmark::State& state, std::int16_t vowel, float sampleRate);
