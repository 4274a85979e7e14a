#include "dsp/formant_filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/golden_render.h"

namespace {

// Rates at which every formant lies below Nyquist.
constexpr float rates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};

bool sameBits(const FormantFilterBank& a, const FormantFilterBank& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// A bank in the middle of a running signal.
FormantFilterBank runningBank(std::int16_t vowel, float rate) {
  FormantFilterBank bank;
  bank.tune(vowel, rate);
  for (float x : makeSignal(TestSignal::Noise, 100)) bank.mixSample(x);
  return bank;
}

TEST(FormantFilterBank, WorkedExampleCoefficients) {
  FormantFilterBank bank;
  ASSERT_TRUE(bank.tune(1, 44100.0f));
  const struct {
    std::uint32_t b0, b1, b2, a1, a2;
  } expected[3] = {
      {0x3D4F2469, 0x00000000, 0xBD4F2469, 0xBFF82E05, 0x3F730DB9},
      {0x3D986ABD, 0x00000000, 0xBD986ABD, 0xBFF382BF, 0x3F6CF2A9},
      {0x3E20AA9E, 0x00000000, 0xBE20AA9E, 0xBFDDD16E, 0x3F57D559},
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(expected[k].b0, bits(bank.b0[k]));
    EXPECT_EQ(expected[k].b1, bits(bank.b1[k]));
    EXPECT_EQ(expected[k].b2, bits(bank.b2[k]));
    EXPECT_EQ(expected[k].a1, bits(bank.a1[k]));
    EXPECT_EQ(expected[k].a2, bits(bank.a2[k]));
  }
}

TEST(FormantFilterBank, WorkedExampleOutputs) {
  FormantFilterBank bank;
  ASSERT_TRUE(bank.tune(1, 44100.0f));
  const struct {
    float in;
    std::uint32_t out;
  } samples[] = {{1.0f, 0x3E10548C}, {0.0f, 0x3E82F438}, {0.0f, 0x3E4C9694}};
  for (const auto& s : samples) EXPECT_EQ(s.out, bits(bank.mixSample(s.in)));
}

// The sine is taken of the double quotient and the cosine of the rounded one:
// either swapped changes a last bit here.
TEST(FormantFilterBank, VowelEESection2) {
  FormantFilterBank bank;
  ASSERT_TRUE(bank.tune(4, 44100.0f));
  EXPECT_EQ(0x3E69A5A1u, bits(bank.b0[2]));
  EXPECT_EQ(0xBE69A5A1u, bits(bank.b2[2]));
  EXPECT_EQ(0xBFC26415u, bits(bank.a1[2]));
  EXPECT_EQ(0x3F459698u, bits(bank.a2[2]));
}

TEST(FormantFilterBank, EveryTuningLeavesB1ZeroB2MinusB0AndMemoriesClear) {
  for (std::int16_t vowel = 1; vowel <= 10; ++vowel)
    for (float rate : rates) {
      SCOPED_TRACE(::testing::Message() << "vowel " << vowel << " rate " << rate);
      FormantFilterBank bank = runningBank(vowel, rate);
      ASSERT_TRUE(bank.tune(vowel, rate));
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(0u, bits(bank.b1[k]));
        EXPECT_EQ(bits(-bank.b0[k]), bits(bank.b2[k]));
        EXPECT_EQ(0u, bits(bank.x1[k]) | bits(bank.x2[k]) | bits(bank.y1[k]) | bits(bank.y2[k]));
      }
    }
}

TEST(FormantFilterBank, RetuningEqualsAFreshTuning) {
  for (std::int16_t vowel = 1; vowel <= 10; ++vowel)
    for (float rate : rates) {
      SCOPED_TRACE(::testing::Message() << "vowel " << vowel << " rate " << rate);
      FormantFilterBank retuned = runningBank(vowel == 1 ? 2 : 1, 44100.0f);
      retuned.tune(vowel, rate);
      FormantFilterBank fresh;
      fresh.tune(vowel, rate);
      fresh.mixSum = retuned.mixSum; // the only field a tuning leaves alone
      EXPECT_TRUE(sameBits(fresh, retuned));
    }
}

TEST(FormantFilterBank, OffUnknownVowelsAndUnusableRatesChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    std::int16_t vowel;
    float rate;
  } cases[] = {
      {0, 44100.0f}, {0, 0.0f},       {-1, 44100.0f}, {11, 44100.0f}, {32767, 44100.0f},
      {-32768, 44100.0f}, {1, 0.0f},  {1, -0.0f},     {1, -44100.0f}, {1, nan},
      {1, inf},      {1, -inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vowel " << c.vowel << " rate " << c.rate);
    FormantFilterBank bank = runningBank(3, 44100.0f);
    const FormantFilterBank before = bank;
    EXPECT_FALSE(bank.tune(c.vowel, c.rate));
    EXPECT_TRUE(sameBits(before, bank));
  }
}

TEST(FormantFilterBank, NeverTunedBankYieldsZero) {
  FormantFilterBank bank;
  for (float x : {1.0f, -1.0f, 1e30f, -3e-40f, 0.0f}) EXPECT_EQ(0.0f, bank.mixSample(x)) << x;
}

// A formant at or above Nyquist would make its section unstable; it is muted
// and the other sections stay as tuned.
TEST(FormantFilterBank, SectionsThatCannotLieBelowNyquistAreMuted) {
  const struct {
    std::int16_t vowel;
    float rate;
    bool muted[3];
  } cases[] = {
      {4, 7590.0f, {false, false, true}},  // 3800 Hz just above
      {4, 7600.0f, {false, false, false}}, // 3800 Hz just below
      {4, 7000.0f, {false, false, true}},  // 3500 Hz just below
      {1, 1000.0f, {true, true, true}},
      {1, 4000.0f, {false, false, true}},
  };
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 100000);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "vowel " << c.vowel << " rate " << c.rate);
    FormantFilterBank bank;
    ASSERT_TRUE(bank.tune(c.vowel, c.rate));
    for (int k = 0; k < 3; ++k) {
      const std::uint32_t coefficients[] = {bits(bank.b0[k]), bits(bank.b1[k]), bits(bank.b2[k]),
                                            bits(bank.a1[k]), bits(bank.a2[k])};
      const bool allZero = coefficients[0] == 0 && coefficients[2] == 0 && coefficients[3] == 0 &&
                           coefficients[4] == 0;
      EXPECT_EQ(c.muted[k], allZero) << "section " << k;
    }
    float peak = 0.0f;
    for (float x : noise) peak = std::fmax(peak, std::fabs(bank.mixSample(x)));
    EXPECT_LT(peak, 100.0f); // every section is stable
  }
}

TEST(FormantFilterBank, NonFiniteMemoriesAreClearedAndFiniteOnesKept) {
  const float inf = std::numeric_limits<float>::infinity();
  FormantFilterBank finite = runningBank(5, 48000.0f);
  const FormantFilterBank before = finite;
  finite.clearNonFiniteMemories();
  EXPECT_TRUE(sameBits(before, finite));

  for (float poison : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
    SCOPED_TRACE(poison);
    FormantFilterBank bank = runningBank(5, 48000.0f);
    bank.mixSample(poison);
    bank.mixSample(0.5f);
    bank.clearNonFiniteMemories();
    FormantFilterBank fresh;
    fresh.tune(5, 48000.0f);
    fresh.mixSum = bank.mixSum;
    EXPECT_TRUE(sameBits(fresh, bank)); // memories cleared, coefficients kept
  }
}

// The headroom the README and the user's guide give: no signal comes out more
// than 3.48 times (10.8 dB) as large as it went in, the largest sum of the
// magnitudes of the impulse response over the vowels and the rates from 8 to
// 192 kHz (EE's at a rate near 22 kHz); and that is what the filter needs, the
// worst coming within 1% of it.
TEST(FormantFilterBank, NoVowelAtAnyRateGainsMoreThanTheStatedHeadroom) {
  constexpr float statedGain = 3.48f;
  constexpr std::int32_t length = 4096; // every response has died away by then
  std::vector<float> impulse(length, 0.0f), response(length);
  impulse[0] = 1.0f;
  float worst = 0.0f, worstRate = 0.0f;
  std::int16_t worstVowel = 0;
  for (float rate = 8000.0f; rate <= 192000.0f; rate *= 1.05f)
    for (std::int16_t vowel = 1; vowel <= FormantFilterBank::vowelCount; ++vowel) {
      FormantFilterBank bank;
      bank.tune(vowel, rate);
      bank.mixBlock(impulse.data(), response.data(), length, 0.0f);
      double sum = 0.0;
      for (float y : response) sum += std::fabs(y);
      if (sum > worst) worst = static_cast<float>(sum), worstRate = rate, worstVowel = vowel;
    }
  EXPECT_LE(worst, statedGain) << "vowel " << worstVowel << " at " << worstRate << " Hz";
  EXPECT_GE(worst, 0.99f * statedGain) << "vowel " << worstVowel << " at " << worstRate << " Hz";
}

} // namespace
