// The block loops against mixSample, which defines them: every output, the
// position of the last loud one and the whole bank afterwards, bit for bit.

#include "dsp/formant_filter_bank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/golden_render.h"

namespace {

using BlockLoop = std::int32_t (FormantFilterBank::*)(const float*, float*, std::int32_t, float);

const struct {
  const char* name;
  BlockLoop loop;
} blockLoops[] = {
    {"portable", &FormantFilterBank::mixBlockPortable},
#if defined(__SSE2__)
    {"SSE2", &FormantFilterBank::mixBlockSse2},
#endif
};

constexpr float loudness = 0.0001f;

float fromBits(std::uint32_t pattern) {
  float value;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}

// `length` zeros with `values` from position `at` on.
std::vector<float> zerosWith(std::int32_t length, std::int32_t at, std::vector<float> values) {
  std::vector<float> samples(static_cast<std::size_t>(length), 0.0f);
  std::copy(values.begin(), values.end(), samples.begin() + at);
  return samples;
}

// Noise with the bit pattern `pattern` at the given positions.
std::vector<float> noiseWith(std::uint32_t pattern, std::vector<std::int32_t> positions) {
  std::vector<float> samples = makeSignal(TestSignal::Noise, 700);
  for (std::int32_t position : positions)
    samples[static_cast<std::size_t>(position)] = fromBits(pattern);
  return samples;
}

// Each signal meets one kind of not-a-number at most, so that which of two
// payloads an operation passes on never decides a bit.
const struct {
  const char* name;
  std::vector<float> samples;
} signals[] = {
    {"noise", makeSignal(TestSignal::Noise, 5000)},
    // Long enough for every vowel's memories to decay below the normal range.
    {"impulse and subnormal tail", zerosWith(12000, 0, {1.0f})},
    {"impulses", zerosWith(3000, 5, {1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.5f})},
    {"subnormal and signed zero input", zerosWith(400, 3, {1e-40f, -1e-45f, -0.0f, 3e-39f, -0.0f})},
    {"input whose filtered sum overflows", zerosWith(300, 10, {3e38f, -3e38f, 3e38f})},
    {"quiet NaN", noiseWith(0x7FC12345u, {300})},
    {"negative quiet NaN", noiseWith(0xFFC00001u, {20})},
    {"signalling NaN, last and second to last", noiseWith(0x7FA00001u, {100, 698, 699})},
    {"signalling NaN, last", noiseWith(0x7F800001u, {699})},
    {"positive infinity", noiseWith(0x7F800000u, {150})},
    {"negative infinity", noiseWith(0xFF800000u, {650})},
};

// Block lengths in turn: chunk edges of the SSE2 loop (64) and the first
// samples, where x1 and x2 still come from before the block, included.
const std::int32_t blockLengths[] = {1, 0, 2, 3, 64, 63, 65, 129, 1, 1000, 7, 128, 2048};

// Banks to start from: tuned, never tuned, with muted sections, and with
// memories that differ from section to section.
std::vector<std::pair<std::string, FormantFilterBank>> startingBanks() {
  std::vector<std::pair<std::string, FormantFilterBank>> banks;
  const struct {
    std::int16_t vowel;
    float rate;
  } tunings[] = {{1, 44100.0f}, {4, 44100.0f}, {8, 96000.0f}, {4, 7590.0f}, {1, 1000.0f}};
  for (const auto& tuning : tunings) {
    FormantFilterBank bank;
    bank.tune(tuning.vowel, tuning.rate);
    banks.push_back({"vowel " + std::to_string(tuning.vowel) + " at " +
                         std::to_string(static_cast<int>(tuning.rate)) + " Hz",
                     bank});
  }
  banks.push_back({"never tuned", FormantFilterBank{}});
  FormantFilterBank uneven;
  uneven.tune(5, 48000.0f);
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
    uneven.b1[k] = 0.01f * static_cast<float>(k + 1); // so that x1 counts
    uneven.x1[k] = 0.25f * static_cast<float>(k + 1);
    uneven.x2[k] = -0.5f * static_cast<float>(k);
    uneven.y1[k] = 0.125f - static_cast<float>(k);
    uneven.y2[k] = 1e-41f * static_cast<float>(k);
  }
  uneven.mixSum = 9.0f;
  banks.push_back({"b1 not zero, memories unlike from section to section", uneven});
  return banks;
}

std::vector<std::uint32_t> bitsOf(const float* samples, std::int32_t count) {
  std::vector<std::uint32_t> result;
  for (std::int32_t i = 0; i < count; ++i) result.push_back(bits(samples[i]));
  return result;
}

bool sameBits(const FormantFilterBank& a, const FormantFilterBank& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs `signal` block by block through `loop` on one bank and through
// mixSample on another, comparing after every block. In place: the block
// loop's input and output are one buffer.
void expectBlockLoopEqualsMixSample(BlockLoop loop, FormantFilterBank start,
                                    const std::vector<float>& signal, bool inPlace) {
  FormantFilterBank block = start, perSample = start;
  std::vector<float> buffer = signal, separateOut(signal.size(), -7.0f);
  const auto length = static_cast<std::int32_t>(signal.size());
  for (std::int32_t offset = 0, turn = 0; offset < length; ++turn) {
    std::int32_t count = blockLengths[turn % std::size(blockLengths)];
    if (count > length - offset) count = length - offset;
    SCOPED_TRACE(::testing::Message() << "block of " << count << " from " << offset);

    std::vector<float> expected;
    std::int32_t expectedLastLoud = -1;
    for (std::int32_t i = 0; i < count; ++i) {
      expected.push_back(perSample.mixSample(signal[static_cast<std::size_t>(offset + i)]));
      if (std::fabs(expected.back()) > loudness) expectedLastLoud = i;
    }
    float* out = inPlace ? buffer.data() + offset : separateOut.data() + offset;
    const std::int32_t lastLoud = (block.*loop)(buffer.data() + offset, out, count, loudness);

    ASSERT_EQ(bitsOf(expected.data(), count), bitsOf(out, count));
    ASSERT_EQ(expectedLastLoud, lastLoud);
    ASSERT_TRUE(sameBits(perSample, block));
    offset += count;
  }
}

TEST(FormantFilterBankBlock, TheBlockLoopsEqualThePerSamplePath) {
  const auto banks = startingBanks();
  for (const auto& loop : blockLoops)
    for (const auto& [bankName, bank] : banks)
      for (const auto& signal : signals)
        for (bool inPlace : {false, true}) {
          SCOPED_TRACE(::testing::Message() << loop.name << " loop, " << bankName << ", "
                                            << signal.name << (inPlace ? ", in place" : ""));
          expectBlockLoopEqualsMixSample(loop.loop, bank, signal.samples, inPlace);
        }
}

} // namespace
