// The lanes' loops on every path against the mono bank, lane by lane, bit
// for bit: each lane's outputs, its quiet position, its bank (and ramp and
// fade) after every block, with each lane given its own vowel and signal.
// The block loop is held to mixSample, which defines it; the ramped loop to
// the mono portable ramped loop, which defines that.

#include "dsp/formant_filter_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "dsp/floating_point_mode.h"
#include "tests/support/bits.h"
#include "tests/support/caller_mode.h"
#include "tests/support/golden_render.h"

namespace {

constexpr int laneCount = FormantFilterLanes::laneCount;
constexpr int sectionCount = FormantFilterBank::sectionCount;
constexpr float loudness = 0.0001f;

const struct {
  const char* name;
  LanePath path;
} paths[] = {
    {"portable", LanePath::portable},
    {"SSE2", LanePath::sse2},
    {"AVX", LanePath::avx},
    {"AVX512", LanePath::avx512},
};

// Block lengths in turn, 0 included; 65 ends on a chunk of one sample.
const std::int32_t blockLengths[] = {1, 37, 64, 1024, 0, 65, 1, 64};
constexpr std::int32_t signalLength = 1 + 37 + 64 + 1024 + 65 + 1 + 64;

// 7590 Hz: EE's third formant lies above Nyquist and its section is muted.
const float rates[] = {7590.0f, 8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f};

float fromBits(std::uint32_t pattern) {
  float value;
  std::memcpy(&value, &pattern, sizeof value);
  return value;
}

std::vector<float> zerosWith(std::int32_t at, std::vector<float> values) {
  std::vector<float> samples(signalLength, 0.0f);
  std::copy(values.begin(), values.end(), samples.begin() + at);
  return samples;
}

// Noise from sample `offset` of a longer run on, times `scale` (a power of
// two: exact), with `pattern` at `positions`.
std::vector<float> noise(std::int32_t offset, float scale, std::uint32_t pattern = 0,
                         std::vector<std::int32_t> positions = {}) {
  const std::vector<float> run = makeSignal(TestSignal::Noise, offset + signalLength);
  std::vector<float> samples(run.begin() + offset, run.end());
  for (float& sample : samples) sample *= scale;
  for (std::int32_t position : positions) samples[static_cast<std::size_t>(position)] = fromBits(pattern);
  return samples;
}

// The signals the lanes take in turn, each a different one; each meets one
// kind of not-a-number at most, so that which of two payloads an operation
// passes on never decides a bit. The last two samples of the 1024 block are
// at 1124 and 1125.
const struct {
  const char* name;
  std::vector<float> samples;
} signals[] = {
    {"noise", noise(0, 1.0f)},
    {"quiet noise, about the loudness", noise(3000, 0x1p-13f)},
    {"impulse and subnormal tail", zerosWith(0, {1.0f})},
    {"impulses", zerosWith(5, {1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.5f})},
    {"silence", zerosWith(0, {})},
    {"subnormal and signed zero input", zerosWith(3, {1e-40f, -1e-45f, -0.0f, 3e-39f, -0.0f})},
    {"input whose filtered sum overflows", zerosWith(40, {3e38f, -3e38f, 3e38f})},
    {"quiet NaN", noise(6000, 0.5f, 0x7FC12345u, {300})},
    {"signalling NaN, last two of a block", noise(9000, 1.0f, 0x7FA00001u, {1124, 1125})},
    {"negative infinity", noise(12000, 1.0f, 0xFF800000u, {650})},
};

FormantFilterBank tuned(std::int16_t vowel, float rate) {
  FormantFilterBank bank;
  bank.tune(vowel, rate);
  return bank;
}

// `bank` with b1 not 0 (so that x1 counts) and memories that differ from
// section to section and from lane to lane: the first two samples of a block
// take each section's own x1 and x2.
FormantFilterBank uneven(FormantFilterBank bank, int lane) {
  const float l = static_cast<float>(lane + 1);
  for (int k = 0; k < sectionCount; ++k) {
    const float s = static_cast<float>(k);
    bank.b1[k] = 0.01f * (s + 1.0f);
    bank.x1[k] = 0.25f * (s + 1.0f) * l;
    bank.x2[k] = -0.5f * s + l;
    bank.y1[k] = 0.125f * l - s;
    bank.y2[k] = 1e-41f * s * l;
  }
  bank.mixSum = 9.0f * l;
  return bank;
}

// What every lane holds before a test sets its own: lanes from `channels`
// on must keep it.
FormantFilterLanes filledLanes() {
  FormantFilterLanes lanes;
  for (int c = 0; c < laneCount; ++c) lanes.setLane(c, uneven(tuned(2, 32000.0f), c + 7));
  return lanes;
}

std::vector<std::uint32_t> bitsOf(const float* samples, std::int32_t count) {
  std::vector<std::uint32_t> result;
  for (std::int32_t i = 0; i < count; ++i) result.push_back(bits(samples[i]));
  return result;
}

template <typename T> bool sameBytes(const T& a, const T& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One lane of a case: where its bank starts, and its signal.
struct Lane {
  FormantFilterBank bank;
  FormantFilterBank::CoefficientRamp ramp; // the ramped loop's
  const std::vector<float>* signal;
};

// The lanes' buffers: even lanes write to buffers of their own, odd lanes
// in place.
struct Buffers {
  std::vector<std::vector<float>> in, out;

  explicit Buffers(const std::vector<Lane>& lanes) {
    for (const Lane& lane : lanes) {
      in.push_back(*lane.signal);
      out.push_back(std::vector<float>(lane.signal->size(), -7.0f));
    }
  }
  float* output(std::size_t c) { return c % 2 == 1 ? in[c].data() : out[c].data(); }
  std::array<const float*, laneCount> inputsAt(std::int32_t offset) const {
    std::array<const float*, laneCount> pointers{};
    for (std::size_t c = 0; c < in.size(); ++c) pointers[c] = in[c].data() + offset;
    return pointers;
  }
  std::array<float*, laneCount> outputsAt(std::int32_t offset) {
    std::array<float*, laneCount> pointers{};
    for (std::size_t c = 0; c < in.size(); ++c) pointers[c] = output(c) + offset;
    return pointers;
  }
};

// The block loop on `path` against one mono bank per lane fed sample by
// sample, block by block; after each block both run their recovery of
// non-finite memories, as the voice does. With `mode`, each call runs in that
// caller mode under DefaultFloatingPointMode, as an entry from a host does.
void expectBlockLoopLanesEqualMonoBanks(LanePath path, const std::vector<Lane>& cases,
                                        const CallerMode* mode = nullptr) {
  const int channels = static_cast<int>(cases.size());
  FormantFilterLanes lanes = filledLanes();
  std::vector<FormantFilterBank> mono;
  for (int c = 0; c < channels; ++c) {
    lanes.setLane(c, cases[c].bank);
    mono.push_back(cases[c].bank);
  }
  const FormantFilterLanes before = lanes;
  Buffers buffers(cases);
  for (std::int32_t offset = 0, turn = 0; offset < signalLength; ++turn) {
    const std::int32_t count = blockLengths[turn % std::size(blockLengths)];
    SCOPED_TRACE(::testing::Message() << "block of " << count << " from " << offset);
    std::vector<std::vector<float>> expected(static_cast<std::size_t>(channels));
    std::int32_t expectedLastLoud[laneCount];
    for (int c = 0; c < channels; ++c) {
      expectedLastLoud[c] = -1;
      for (std::int32_t i = 0; i < count; ++i) {
        expected[c].push_back(mono[c].mixSample((*cases[c].signal)[static_cast<std::size_t>(offset + i)]));
        if (std::fabs(expected[c].back()) > loudness) expectedLastLoud[c] = i;
      }
    }
    std::int32_t lastLoud[laneCount];
    const auto in = buffers.inputsAt(offset);
    const auto out = buffers.outputsAt(offset);
    if (mode != nullptr) {
      const ScopedCallerMode callerMode(mode->mxcsr);
      const DefaultFloatingPointMode computing;
      lanes.mixBlock(path, in.data(), out.data(), channels, count, loudness, lastLoud);
    } else {
      lanes.mixBlock(path, in.data(), out.data(), channels, count, loudness, lastLoud);
    }
    for (int c = 0; c < channels; ++c) {
      SCOPED_TRACE(::testing::Message() << "lane " << c);
      ASSERT_EQ(bitsOf(expected[c].data(), count), bitsOf(out[c], count));
      ASSERT_EQ(expectedLastLoud[c], lastLoud[c]);
      ASSERT_TRUE(sameBytes(mono[c], lanes.lane(c)));
      mono[c].clearNonFiniteMemories();
    }
    lanes.clearNonFiniteMemories(channels);
    for (int c = 0; c < channels; ++c) ASSERT_TRUE(sameBytes(mono[c], lanes.lane(c))) << "lane " << c << " recovered";
    for (int c = channels; c < laneCount; ++c) ASSERT_TRUE(sameBytes(before.lane(c), lanes.lane(c))) << "lane " << c;
    offset += count;
  }
}

// A ramp from `from`'s coefficients towards `to`'s over `samples` samples;
// with `from` and `to` the same, a ramp that holds still.
FormantFilterBank::CoefficientRamp rampBetween(const FormantFilterBank& from, const FormantFilterBank& to,
                                               double samples) {
  FormantFilterBank::CoefficientRamp ramp{};
  for (int k = 0; k < sectionCount; ++k)
    ramp.sections[k] = {from.b0[k],
                        from.a1[k],
                        from.a2[k],
                        (to.b0[k] - static_cast<double>(from.b0[k])) / samples,
                        (to.a1[k] - static_cast<double>(from.a1[k])) / samples,
                        (to.a2[k] - static_cast<double>(from.a2[k])) / samples};
  return ramp;
}

// The ramped loop on `path` against the mono portable ramped loop, lane by
// lane, each lane from its own copy of `fade` (or none), block by block.
void expectRampedLanesEqualMonoLoops(LanePath path, const std::vector<Lane>& cases,
                                     const FormantFilterBank::Fade* fade, const CallerMode* mode = nullptr) {
  const int channels = static_cast<int>(cases.size());
  FormantFilterLanes lanes = filledLanes();
  FormantFilterLanes::Ramp ramp{};
  std::vector<FormantFilterBank> mono;
  std::vector<FormantFilterBank::CoefficientRamp> monoRamps;
  std::vector<FormantFilterBank::Fade> monoFades;
  for (int c = 0; c < laneCount; ++c) ramp.setLane(c, rampBetween(tuned(3, 16000.0f), tuned(6, 16000.0f), 99.0));
  for (int c = 0; c < channels; ++c) {
    lanes.setLane(c, cases[c].bank);
    ramp.setLane(c, cases[c].ramp);
    mono.push_back(cases[c].bank);
    monoRamps.push_back(cases[c].ramp);
    monoFades.push_back(fade != nullptr ? *fade : FormantFilterBank::Fade{});
  }
  FormantFilterBank::Fade lanesFade = fade != nullptr ? *fade : FormantFilterBank::Fade{};
  const FormantFilterLanes before = lanes;
  const FormantFilterLanes::Ramp rampBefore = ramp;
  Buffers buffers(cases);
  std::vector<std::vector<float>> expected(static_cast<std::size_t>(channels), std::vector<float>(signalLength));
  for (std::int32_t offset = 0, turn = 0; offset < signalLength; ++turn) {
    const std::int32_t count = blockLengths[turn % std::size(blockLengths)];
    SCOPED_TRACE(::testing::Message() << "block of " << count << " from " << offset);
    for (int c = 0; c < channels; ++c)
      mono[c].mixBlockRampedPortable(cases[c].signal->data() + offset, expected[c].data() + offset, count,
                                     monoRamps[c], fade != nullptr ? &monoFades[c] : nullptr);
    const auto in = buffers.inputsAt(offset);
    const auto out = buffers.outputsAt(offset);
    if (mode != nullptr) {
      const ScopedCallerMode callerMode(mode->mxcsr);
      const DefaultFloatingPointMode computing;
      lanes.mixBlockRamped(path, in.data(), out.data(), channels, count, ramp, fade != nullptr ? &lanesFade : nullptr);
    } else {
      lanes.mixBlockRamped(path, in.data(), out.data(), channels, count, ramp, fade != nullptr ? &lanesFade : nullptr);
    }
    for (int c = 0; c < channels; ++c) {
      SCOPED_TRACE(::testing::Message() << "lane " << c);
      ASSERT_EQ(bitsOf(expected[c].data() + offset, count), bitsOf(out[c], count));
      ASSERT_TRUE(sameBytes(mono[c], lanes.lane(c)));
      ASSERT_TRUE(sameBytes(monoRamps[c], ramp.lane(c)));
      ASSERT_TRUE(sameBytes(monoFades[c], lanesFade));
    }
    for (int c = channels; c < laneCount; ++c) {
      ASSERT_TRUE(sameBytes(before.lane(c), lanes.lane(c))) << "lane " << c;
      ASSERT_TRUE(sameBytes(rampBefore.lane(c), ramp.lane(c))) << "lane " << c;
    }
    offset += count;
  }
}

// Lane c of turn `turn`: its own vowel (over ten turns every lane meets every
// vowel), its own signal, and on some lanes uneven memories.
std::int16_t vowelOf(int turn, int c) { return static_cast<std::int16_t>((turn + 3 * c) % 10 + 1); }
const std::vector<float>* signalOf(int turn, int c) {
  return &signals[static_cast<std::size_t>(turn + c) % std::size(signals)].samples;
}
bool unevenOn(int turn, int c) { return (turn + c) % 3 == 0; }

class FormantFilterLanesTest : public ::testing::TestWithParam<LanePath> {
protected:
  void SetUp() override {
    if (!laneAvailable(GetParam())) GTEST_SKIP() << "this processor or its system does not run this path";
  }
};

TEST_P(FormantFilterLanesTest, EachLaneOfTheBlockLoopIsItsMonoBank) {
  for (float rate : rates)
    for (int turn = 0; turn < 10; ++turn) {
      SCOPED_TRACE(::testing::Message() << rate << " Hz, turn " << turn);
      std::vector<Lane> cases;
      for (int c = 0; c < laneCount; ++c) {
        const FormantFilterBank bank = tuned(vowelOf(turn, c), rate);
        cases.push_back({unevenOn(turn, c) ? uneven(bank, c) : bank, {}, signalOf(turn, c)});
      }
      expectBlockLoopLanesEqualMonoBanks(GetParam(), cases);
    }
}

// Fewer channels than a group holds: a register's lanes partly idle, and the
// lanes beyond left alone.
TEST_P(FormantFilterLanesTest, GroupsOfAnySizeLeaveTheirOtherLanesAlone) {
  for (int channels = 1; channels < laneCount; ++channels) {
    SCOPED_TRACE(::testing::Message() << channels << " channels");
    std::vector<Lane> cases;
    for (int c = 0; c < channels; ++c)
      cases.push_back({uneven(tuned(vowelOf(channels, c), 44100.0f), c), {}, signalOf(channels, c)});
    expectBlockLoopLanesEqualMonoBanks(GetParam(), cases);
    for (Lane& lane : cases) lane.ramp = rampBetween(lane.bank, tuned(9, 44100.0f), 700.0);
    expectRampedLanesEqualMonoLoops(GetParam(), cases, nullptr);
  }
}

// Glides in some lanes while others hold still (steps of 0), without a fade,
// fading in, and turning back mid-fade.
TEST_P(FormantFilterLanesTest, EachLaneOfTheRampedLoopIsItsMonoLoop) {
  const FormantFilterBank::Fade fades[] = {
      {0.0, 1.0 / 1000.0, 0.0, 0.0, 3.0, -2.0}, // fading in
      {0.0, 1.0 / 700.0, 0.6, -0.9, 1.6, -1.3}, // turning back mid-fade
  };
  for (float rate : rates)
    for (int turn = 0; turn < 10; ++turn) {
      const int fading = turn % 3 - 1;
      SCOPED_TRACE(::testing::Message() << rate << " Hz, turn " << turn << ", fade " << fading);
      std::vector<Lane> cases;
      for (int c = 0; c < laneCount; ++c) {
        FormantFilterBank bank = tuned(vowelOf(turn, c), rate);
        if (unevenOn(turn, c)) bank = uneven(bank, c);
        const bool gliding = (turn + c) % 4 != 1;
        const FormantFilterBank target = tuned(gliding ? vowelOf(turn + 5, c) : vowelOf(turn, c), rate);
        const double samples = 400.0 + 300.0 * c; // some glides end within the signal, some run on
        cases.push_back({bank, rampBetween(bank, target, samples), signalOf(turn, c)});
      }
      expectRampedLanesEqualMonoLoops(GetParam(), cases, fading >= 0 ? &fades[fading] : nullptr);
    }
}

// A host's thread may be in any floating-point mode; a call that holds the
// default mode, as every entry from a host does, gives the default mode's
// bits, subnormal values included.
TEST_P(FormantFilterLanesTest, EveryCallerModeUnderTheDefaultModeGuardGivesTheSameBits) {
  const FormantFilterBank::Fade fade = {0.0, 1.0 / 1000.0, 0.0, 0.0, 3.0, -2.0};
  for (const CallerMode& mode : callerModes) {
    SCOPED_TRACE(mode.name);
    std::vector<Lane> cases;
    for (int c = 0; c < laneCount; ++c) {
      const FormantFilterBank bank = tuned(vowelOf(0, c), 48000.0f);
      cases.push_back({bank, rampBetween(bank, tuned(vowelOf(5, c), 48000.0f), 900.0),
                       c % 2 == 0 ? &signals[2].samples : &signals[5].samples});
    }
    expectBlockLoopLanesEqualMonoBanks(GetParam(), cases, &mode);
    expectRampedLanesEqualMonoLoops(GetParam(), cases, &fade, &mode);
  }
}

// Banks whose first output after an input of 1 depends on the order of the
// additions: 1 + 2^53 rounds to 2^53 in double precision and 2^24 + 1 to 2^24
// in single, so that summing the same terms in another order gives 0 for 1,
// or 1 for 0, where a tune's coefficients would differ only now and then in
// the last bit. The lanes hold one each, and one lane's output sits at the
// loudness. The ramped loop, which has an order of its own, runs them too.
TEST_P(FormantFilterLanesTest, EachLaneKeepsTheOrderOfEveryAddition) {
  constexpr float big = 0x1p53f;
  FormantFilterBank inputTerms, outputTerms, sectionSum, rampedOrder;
  // x*b0 + b1*x1 + b2*x2 in that order: 0, and 1 if b2*x2 came before b1*x1.
  inputTerms.b0[0] = inputTerms.b1[0] = inputTerms.b2[0] = 1.0f;
  inputTerms.x1[0] = big, inputTerms.x2[0] = -big;
  // - a1*y1 - a2*y2 in that order: 0, and 1 the other way round.
  outputTerms.b0[1] = outputTerms.a1[1] = outputTerms.a2[1] = 1.0f;
  outputTerms.y1[1] = -big, outputTerms.y2[1] = big;
  // The sections' outputs 2^24, 1 and -2^24 summed 1 to 0, then 2: 0.
  sectionSum.b0[0] = 0x1p24f, sectionSum.b0[1] = 1.0f, sectionSum.b0[2] = -0x1p24f;
  // The ramped loop's - a2*y2 - a1*y1: 1, and 0 the other way round.
  rampedOrder.b0[2] = rampedOrder.a1[2] = rampedOrder.a2[2] = 1.0f;
  rampedOrder.y1[2] = -big, rampedOrder.y2[2] = big;
  // Output = input, which sits at the loudness, exactly or one step above: a
  // sample is loud only above it.
  FormantFilterBank passThrough;
  passThrough.b0[0] = 2.0f;
  std::vector<float> atLoudness(signalLength);
  for (std::int32_t i = 0; i < signalLength; ++i)
    atLoudness[i] = i % 5 == 0 ? std::nextafter(loudness, 1.0f) : i % 2 == 0 ? loudness : -loudness;
  const FormantFilterBank banks[] = {inputTerms, outputTerms, sectionSum, rampedOrder, passThrough};
  // The mono loops' first outputs, as the orders above give them.
  for (FormantFilterBank bank : {inputTerms, outputTerms, sectionSum}) EXPECT_EQ(0.0f, bank.mixSample(1.0f));
  FormantFilterBank::CoefficientRamp held = rampBetween(rampedOrder, rampedOrder, 1.0);
  const float one = 1.0f;
  float first = 0.0f;
  FormantFilterBank(rampedOrder).mixBlockRampedPortable(&one, &first, 1, held, nullptr);
  EXPECT_EQ(0.5f, first);

  const std::vector<float> ones(signalLength, 1.0f);
  std::vector<Lane> cases;
  for (int c = 0; c < laneCount; ++c) {
    const FormantFilterBank& bank = banks[c % std::size(banks)];
    // Lanes 5 to 7 glide, from the same first coefficients.
    const FormantFilterBank::CoefficientRamp ramp = rampBetween(bank, c < 5 ? bank : tuned(1, 44100.0f), 500.0);
    cases.push_back({bank, ramp, c == 4 ? &atLoudness : &ones});
  }
  expectBlockLoopLanesEqualMonoBanks(GetParam(), cases);
  expectRampedLanesEqualMonoLoops(GetParam(), cases, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Paths, FormantFilterLanesTest,
                         ::testing::Values(LanePath::portable, LanePath::sse2, LanePath::avx, LanePath::avx512),
                         [](const ::testing::TestParamInfo<LanePath>& info) {
                           for (const auto& path : paths)
                             if (path.path == info.param) return std::string(path.name);
                           return std::string("unknown");
                         });

TEST(FormantFilterLanes, TheFastestPathForAnyGroupIsOneThisProcessorRuns) {
  for (int channels = 1; channels <= laneCount; ++channels)
    EXPECT_TRUE(laneAvailable(fastestLanePath(channels))) << channels << " channels";
}

} // namespace
