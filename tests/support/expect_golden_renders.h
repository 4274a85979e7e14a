#pragma once
#include <gtest/gtest.h>

#include "tests/support/golden_renders.h"

// Every golden render through instances made by `make`, to the bit.
inline void expectGoldenRenders(MakeModuleFunction make) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse),
                                        makeSignal(TestSignal::Noise)};
  for (const GoldenRender& golden : goldenRenders) {
    SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate
                                      << " signal " << static_cast<int>(golden.signal));
    const auto out = renderThrough(make, golden.vowel, golden.sampleRate,
                                   signals[static_cast<int>(golden.signal)]);
    EXPECT_EQ(golden.hash, hashSamples(out));
  }
}
