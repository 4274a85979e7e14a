// The golden renders through the DSP core alone, as every plugin format uses
// it with Gain 0: the vowel tunes the bank and decides whether it filters or
// copies, each call filters its slice with mixBlock.

#include "dsp/formant_filter_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "tests/support/golden_renders.h"

namespace {

std::vector<float> renderThroughCore(std::int16_t vowel, float rate, const std::vector<float>& signal) {
  FormantFilterBank bank;
  const bool engaged = bank.tune(vowel, rate);
  std::vector<float> out(signal.size(), 0.0f);
  const auto length = static_cast<std::int32_t>(signal.size());
  for (std::int32_t offset = 0, slice = 0; offset < length; ++slice) {
    std::int32_t count = goldenSliceSizes[slice % std::size(goldenSliceSizes)];
    if (count > length - offset) count = length - offset;
    if (engaged) bank.mixBlock(signal.data() + offset, out.data() + offset, count, 0.0001f);
    else std::memcpy(out.data() + offset, signal.data() + offset, static_cast<std::size_t>(count) * sizeof(float));
    offset += count;
  }
  return out;
}

TEST(GoldenRenders, EveryVowelAndRateThroughTheCoreMatchesTheReferenceModelToTheBit) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  for (const GoldenRender& golden : goldenRenders) {
    SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate << " signal "
                                      << static_cast<int>(golden.signal));
    EXPECT_EQ(golden.hash, hashSamples(renderThroughCore(golden.vowel, golden.sampleRate,
                                                         signals[static_cast<int>(golden.signal)])));
  }
}

} // namespace
