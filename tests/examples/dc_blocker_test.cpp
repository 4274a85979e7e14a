// The example module as a host meets it, through the host kit: natively
// linked into this program, on Windows dc_blocker.dll loaded beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host_kit/hosted_instance.h"
#include "tests/support/bits.h"

#if defined(_WIN32)
ModuleLibrary dcBlockerLibrary() { return openModuleLibrary("dc_blocker.dll"); }
#else
ModuleLibrary dcBlockerLibrary() { return {getModuleProperties, makeModule, {}}; }
#endif

namespace {

constexpr std::size_t inPin = 0, cutoffPin = 1, outPin = 2; // description order

// `input` through a new instance at `openRate` with Cutoff entry `cutoff`,
// one call; `laterRate`, when not 0, is sent after open, before the call.
std::vector<float> render(const std::vector<float>& input, float openRate, std::int16_t cutoff,
                          float laterRate = 0.0f) {
  HostedInstance instance(dcBlockerLibrary(), static_cast<std::int32_t>(input.size()), false);
  instance.setListEntry(cutoffPin, cutoff);
  instance.open(openRate);
  if (laterRate != 0.0f) instance.setSampleRate(laterRate);
  instance.beginBlock(0);
  std::memcpy(instance.buffer(inPin), input.data(), input.size() * sizeof(float));
  instance.process(0, static_cast<std::int32_t>(input.size()));
  const float* out = instance.buffer(outPin);
  return {out, out + input.size()};
}

std::vector<std::uint32_t> bitsOf(const std::vector<float>& samples) {
  std::vector<std::uint32_t> patterns;
  for (float sample : samples) patterns.push_back(bits(sample));
  return patterns;
}

// A step of 0.5 for 8 samples, then 8 zeros, at 44100 Hz with the 10 Hz
// cutoff: y = x - x1 + r * y1 with r = 1 - 2 pi 10 / 44100 rounded to float
// (0x3F7FA2A1), each output rounded to float, as an independent model (Python
// doubles, rounded through struct) gives them.
TEST(DcBlocker, AStepAndItsEndMatchTheGoldenSamplesToTheBit) {
  std::vector<float> step(16, 0.0f);
  std::fill_n(step.begin(), 8, 0.5f);
  const std::vector<std::uint32_t> golden = {
      0x3F000000u, 0x3EFFA2A1u, 0x3EFF4564u, 0x3EFEE849u, 0x3EFE8B50u, 0x3EFE2E79u, 0x3EFDD1C4u, 0x3EFD7531u,
      0xBBB9D028u, 0xBBB98C62u, 0xBBB948B5u, 0xBBB90521u, 0xBBB8C1A5u, 0xBBB87E42u, 0xBBB83AF8u, 0xBBB7F7C6u};
  EXPECT_EQ(golden, bitsOf(render(step, 44100.0f, 1)));
}

// A rate change after open retunes: the same as an instance opened at the
// new rate. Each cutoff gives its own output.
TEST(DcBlocker, ARateChangeAfterOpenEqualsOpeningAtThatRate) {
  std::vector<float> step(64, 1.0f);
  for (std::int16_t cutoff : {0, 1, 2}) {
    SCOPED_TRACE(cutoff);
    const std::vector<float> fresh = render(step, 22050.0f, cutoff);
    EXPECT_EQ(bitsOf(fresh), bitsOf(render(step, 96000.0f, cutoff, 22050.0f)));
    EXPECT_NE(bitsOf(fresh), bitsOf(render(step, 96000.0f, cutoff)));
  }
  EXPECT_NE(bitsOf(render(step, 44100.0f, 0)), bitsOf(render(step, 44100.0f, 2)));
}

// The pole stays in [0, 1) at any rate a host may send, absurd ones
// included: a step's output is finite, never above the step, and decays.
TEST(DcBlocker, AStepDecaysAtAnyRate) {
  const std::vector<float> step(4096, 0.5f);
  const float infinity = std::numeric_limits<float>::infinity();
  const float rates[] = {44100.0f, 20.0f, 1e30f, infinity, 0.0f, -1.0f, -44100.0f, -infinity,
                         std::numeric_limits<float>::quiet_NaN()};
  for (float rate : rates) {
    for (std::int16_t cutoff : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, cutoff entry " + std::to_string(cutoff));
      const std::vector<float> out = render(step, rate, cutoff);
      EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float y) { return std::fabs(y) <= 0.5f; }))
          << "peak " << *std::max_element(out.begin(), out.end());
      EXPECT_LT(out.back(), out.front());
    }
  }
}

} // namespace
