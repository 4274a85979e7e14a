#pragma once
#include <gtest/gtest.h>

#include "tests/support/caller_mode.h"
#include "tests/support/golden_renders.h"
#include "tests/support/module_render.h"

// Every golden render through instances made by `make`, to the bit, with the
// calling thread in each mode a host may leave it in, the vowel set at open
// and, tuning the filter in the event entry, as an event; every call into an
// instance hands the caller back its own MXCSR.
inline void expectGoldenRenders(MakeModuleFunction make) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse),
                                        makeSignal(TestSignal::Noise)};
  for (const CallerMode& mode : callerModes)
    for (const VowelArrives arrives : {VowelArrives::AtOpen, VowelArrives::AsEvent})
      for (const GoldenRender& golden : goldenRenders) {
        SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                          << static_cast<int>(golden.signal) << ", caller in " << mode.name
                                          << (arrives == VowelArrives::AsEvent ? ", vowel as an event" : ""));
        const ScopedCallerMode callerMode(mode.mxcsr);
        const Rendered rendered = renderThrough(make, golden.vowel, golden.sampleRate,
                                                signals[static_cast<int>(golden.signal)], arrives);
        EXPECT_EQ(golden.hash, hashSamples(rendered.out));
        EXPECT_EQ(0, rendered.callerModeChanges);
      }
}
