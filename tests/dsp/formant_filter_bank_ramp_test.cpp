// The glide's loops: the SSE2 one against the portable one, which defines it,
// bit for bit: every output, the bank, the ramp and the fade after every block.

#include "dsp/formant_filter_bank.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/golden_render.h"

#if defined(__SSE2__)

namespace {

std::vector<float> zerosWith(std::int32_t length, std::int32_t at, std::vector<float> values) {
  std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
  std::copy(values.begin(), values.end(), samples.begin() + at);
  return samples;
}

std::vector<float> noiseWith(std::uint32_t pattern, std::int32_t at) {
  std::vector<float> samples = makeSignal(TestSignal::Noise, 900);
  std::memcpy(&samples[static_cast<std::size_t>(at)], &pattern, sizeof pattern);
  return samples;
}

const struct {
  const char* name;
  std::vector<float> samples;
} signals[] = {
    {"noise", makeSignal(TestSignal::Noise, 3000)},
    {"impulses", zerosWith(2000, 5, {1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.5f})},
    {"subnormal and signed zero input", zerosWith(400, 3, {1e-40f, -1e-45f, -0.0f, 3e-39f, -0.0f})},
    {"input whose filtered sum overflows", zerosWith(300, 10, {3e38f, -3e38f, 3e38f})},
    {"quiet NaN", noiseWith(0x7FC12345u, 300)},
    {"signalling NaN, last", noiseWith(0x7FA00001u, 899)},
    {"negative infinity", noiseWith(0xFF800000u, 650)},
};

// Block lengths in turn: the SSE2 loop's chunk edges (64) and the first
// samples, where x1 and x2 still come from before the block, included.
const std::int32_t blockLengths[] = {1, 0, 2, 3, 64, 63, 65, 129, 1, 700, 7, 128};

FormantFilterBank tuned(std::int16_t vowel, float rate) {
  FormantFilterBank bank;
  bank.tune(vowel, rate);
  return bank;
}

// A ramp from `from`'s coefficients towards `to`'s over `samples` samples.
FormantFilterBank::CoefficientRamp rampBetween(const FormantFilterBank& from, const FormantFilterBank& to,
                                               double samples) {
  FormantFilterBank::CoefficientRamp ramp{};
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k)
    ramp.sections[k] = {from.b0[k],
                        from.a1[k],
                        from.a2[k],
                        (to.b0[k] - static_cast<double>(from.b0[k])) / samples,
                        (to.a1[k] - static_cast<double>(from.a1[k])) / samples,
                        (to.a2[k] - static_cast<double>(from.a2[k])) / samples};
  return ramp;
}

std::vector<std::uint32_t> bitsOf(const float* samples, std::int32_t count) {
  std::vector<std::uint32_t> result;
  for (std::int32_t i = 0; i < count; ++i) result.push_back(bits(samples[i]));
  return result;
}

template <typename T> bool sameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FormantFilterBankRamp, TheSse2LoopEqualsThePortableOne) {
  FormantFilterBank uneven = tuned(5, 48000.0f);
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
    uneven.x1[k] = 0.25f * static_cast<float>(k + 1);
    uneven.x2[k] = -0.5f * static_cast<float>(k);
    uneven.y1[k] = 0.125f - static_cast<float>(k);
    uneven.y2[k] = 1e-41f * static_cast<float>(k);
  }
  const struct {
    const char* name;
    FormantFilterBank bank;
    FormantFilterBank::CoefficientRamp ramp;
  } starts[] = {
      {"A held", tuned(1, 44100.0f), rampBetween(tuned(1, 44100.0f), tuned(1, 44100.0f), 1.0)},
      {"A to OO over 1500 samples", tuned(1, 44100.0f), rampBetween(tuned(1, 44100.0f), tuned(8, 44100.0f), 1500.0)},
      {"EE to A at 7000 Hz, a muted section fading in", tuned(4, 7000.0f),
       rampBetween(tuned(4, 7000.0f), tuned(1, 7000.0f), 900.0)},
      {"memories unlike from section to section", uneven, rampBetween(uneven, tuned(2, 48000.0f), 2000.0)},
  };
  const FormantFilterBank::Fade fades[] = {
      {0.0, 1.0 / 1000.0, 0.0, 0.0, 3.0, -2.0},     // fading in
      {0.0, 1.0 / 700.0, 0.6, -0.9, 1.6, -1.3},     // turning back mid-fade
  };
  for (const auto& start : starts)
    for (const auto& signal : signals)
      for (int fading = -1; fading < static_cast<int>(std::size(fades)); ++fading)
        for (bool inPlace : {false, true}) {
          SCOPED_TRACE(::testing::Message() << start.name << ", " << signal.name << ", fade " << fading
                                            << (inPlace ? ", in place" : ""));
          FormantFilterBank portable = start.bank, sse2 = start.bank;
          FormantFilterBank::CoefficientRamp portableRamp = start.ramp, sse2Ramp = start.ramp;
          FormantFilterBank::Fade portableFade{}, sse2Fade{};
          if (fading >= 0) portableFade = sse2Fade = fades[fading];
          std::vector<float> buffer = signal.samples, expected(signal.samples.size()),
                             separate(signal.samples.size());
          const auto length = static_cast<std::int32_t>(signal.samples.size());
          for (std::int32_t offset = 0, turn = 0; offset < length; ++turn) {
            const std::int32_t count =
                std::min(blockLengths[turn % std::size(blockLengths)], length - offset);
            SCOPED_TRACE(::testing::Message() << "block of " << count << " from " << offset);
            portable.mixBlockRampedPortable(signal.samples.data() + offset, expected.data() + offset, count,
                                            portableRamp, fading >= 0 ? &portableFade : nullptr);
            float* out = inPlace ? buffer.data() + offset : separate.data() + offset;
            sse2.mixBlockRampedSse2(buffer.data() + offset, out, count, sse2Ramp,
                                    fading >= 0 ? &sse2Fade : nullptr);
            ASSERT_EQ(bitsOf(expected.data() + offset, count), bitsOf(out, count));
            ASSERT_TRUE(sameBytes(portable, sse2));
            ASSERT_TRUE(sameBytes(portableRamp, sse2Ramp));
            ASSERT_TRUE(sameBytes(portableFade, sse2Fade));
            offset += count;
          }
        }
}

} // namespace

#endif
