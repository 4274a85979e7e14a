/*
 * Drives render with samples held in memory: a read callback copies interleaved frames from a
 * vector, and a write callback appends the output to another. The tests compare the library under
 * test with hashed golden renders. They check that granting sleep alters only near-silent samples
 * and cuts calls, and that a stereo render equals two mono renders. They also check, through the
 * probe module's log, that status and pin changes reach the module at their exact samples.
 */
#include "modhost/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/library_under_test.h"
#include "tests/host_kit/probe_module.h"
#include "tests/support/golden_renders.h"

namespace {

constexpr std::size_t vowelPin = 2;

// Renders `in` (interleaved) through instances of `library`; `out` receives the output.
RenderTotals renderSamples(const ModuleLibrary& library, const RenderPlan& plan, std::uint16_t channels,
                           float rate, const std::vector<float>& in, std::vector<float>& out) {
  // Counts samples, not frames, taken from `in` so far.
  std::size_t read = 0;
  out.clear();
  return render(
      library, plan, channels, rate,
      [&](float* frames, std::int32_t count) {
        // Copies at most `count` frames and returns how many were copied. With 1000 mono samples
        // and count 300, the calls return 300, 300, 300, 100, then 0.
        const std::size_t samples = std::min<std::size_t>(static_cast<std::size_t>(count) * channels, in.size() - read);
        std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(read), samples, frames);
        read += samples;
        return static_cast<std::int32_t>(samples / channels);
      },
      [&](const float* frames, std::int32_t count) {
        out.insert(out.end(), frames, frames + static_cast<std::size_t>(count) * channels);
      },
      [](std::int64_t) {});
}

// Sets only the Vowel pin, by entry index. With no changes passed, that value holds for the whole
// render.
RenderPlan vowelPlan(std::int16_t vowel, std::int32_t blockSize, bool grantSleep,
                     std::vector<PinChange> changes = {}) {
  const auto pins = describeModule(libraryUnderTest()).pins;
  PinValue value;
  value.pin = vowelPin;
  value.entry = vowel;
  return planRender(pins, {value}, std::move(changes), blockSize, grantSleep);
}

// Noise bursts between silences, in samples.
std::vector<float> bursts(std::initializer_list<std::pair<std::int32_t, std::int32_t>> noiseThenSilence) {
  std::vector<float> signal;
  for (const auto& [noise, silence] : noiseThenSilence) {
    const auto burst = makeSignal(TestSignal::Noise, noise);
    signal.insert(signal.end(), burst.begin(), burst.end());
    signal.insert(signal.end(), static_cast<std::size_t>(silence), 0.0f);
  }
  return signal;
}

// Each golden render is mono at block size 512 without sleep, and its signal field indexes
// `signals`.
TEST(Render, GoldenRendersMatchToTheBitThroughTheHost) {
  const std::vector<float> signals[] = {makeSignal(TestSignal::Impulse), makeSignal(TestSignal::Noise)};
  std::vector<float> out;
  for (const GoldenRender& golden : goldenRenders) {
    SCOPED_TRACE(::testing::Message() << "vowel " << golden.vowel << " rate " << golden.sampleRate
                                      << " signal " << static_cast<int>(golden.signal));
    renderSamples(libraryUnderTest(), vowelPlan(golden.vowel, 512, false), 1, golden.sampleRate,
                  signals[static_cast<int>(golden.signal)], out);
    EXPECT_EQ(golden.hash, hashSamples(out));
  }
}

TEST(Render, GrantingSleepChangesOnlyQuietSamples) {
  // Two silences, of 20000 and 8000 samples, give the module two chances to ask for sleep.
  const std::vector<float> in = bursts({{3000, 20000}, {3000, 8000}});
  std::vector<float> slept, awake;
  const RenderTotals sleeping = renderSamples(libraryUnderTest(), vowelPlan(1, 256, true), 1, 44100.0f, in, slept);
  const RenderTotals refusing = renderSamples(libraryUnderTest(), vowelPlan(1, 256, false), 1, 44100.0f, in, awake);
  ASSERT_EQ(in.size(), slept.size());
  ASSERT_EQ(in.size(), awake.size());
  EXPECT_EQ(2, sleeping.counts.sleepRequests); // once per silence, then not called
  EXPECT_LT(sleeping.counts.calls, refusing.counts.calls);
  EXPECT_GT(refusing.counts.sleepRequests, 2);

  // Where the renders differ, both samples are at most 0.0001 in magnitude.
  std::size_t differing = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // memcmp compares bits, so 0.0 against -0.0 counts as a difference.
    if (std::memcmp(&slept[i], &awake[i], sizeof(float)) == 0) continue;
    ++differing;
    ASSERT_LE(std::fabs(slept[i]), 0.0001f) << i;
    ASSERT_LE(std::fabs(awake[i]), 0.0001f) << i;
  }
  // Without at least one difference, the bound checked above would prove nothing about sleep.
  EXPECT_GT(differing, 0u);
}

// Both mono signals are 8000 samples long, so they interleave one for one.
TEST(Render, EachChannelHasAnInstanceOfItsOwn) {
  const std::vector<float> left = bursts({{2000, 6000}});
  const std::vector<float> right = makeSignal(TestSignal::Impulse, 8000);
  std::vector<float> stereo;
  for (std::size_t i = 0; i < left.size(); ++i) stereo.insert(stereo.end(), {left[i], right[i]});
  std::vector<float> both, leftAlone, rightAlone;
  const RenderPlan plan = vowelPlan(3, 300, true);
  const RenderTotals stereoTotals = renderSamples(libraryUnderTest(), plan, 2, 48000.0f, stereo, both);
  const RenderTotals leftTotals = renderSamples(libraryUnderTest(), plan, 1, 48000.0f, left, leftAlone);
  const RenderTotals rightTotals = renderSamples(libraryUnderTest(), plan, 1, 48000.0f, right, rightAlone);
  ASSERT_EQ(stereo.size(), both.size());
  std::vector<float> bothLeft, bothRight;
  for (std::size_t i = 0; i < both.size(); i += 2) {
    bothLeft.push_back(both[i]);
    bothRight.push_back(both[i + 1]);
  }
  EXPECT_EQ(hashSamples(leftAlone), hashSamples(bothLeft));
  EXPECT_EQ(hashSamples(rightAlone), hashSamples(bothRight));
  // Calls and sleep requests add up only if each channel's instance runs as it would alone.
  EXPECT_EQ(leftTotals.counts.calls + rightTotals.counts.calls, stereoTotals.counts.calls);
  EXPECT_EQ(leftTotals.counts.sleepRequests + rightTotals.counts.sleepRequests,
            stereoTotals.counts.sleepRequests);
}

TEST(Render, TheModuleHearsTheInputsStatusAndPinChangesAtTheirSamples) {
  // Silence, then samples that move, then a value held from 2000 on.
  std::vector<float> in(2300, 0.0f);
  // The input is 0 up to sample 299, equals i from 300 to 1999, and holds 2000 from sample 2000
  // on.
  for (std::size_t i = 300; i < in.size(); ++i) in[i] = static_cast<float>(std::min<std::size_t>(i, 2000));
  const auto pins = describeModule(probeLibrary()).pins;
  const auto at = [&](std::int64_t frame, const char* pin, const char* value) {
    const std::size_t index = findPin(pins, pin);
    return PinChange{frame, parsePinValue(pins, index, value)};
  };
  const RenderPlan plan = planRender(
      pins, {}, {at(700, "Level", "0.5"), at(900, "Hidden", "1"), at(1000, "Choice", "High")}, 128, true);
  EXPECT_EQ(0u, plan.inputPin); // In: Level is set by the automation
  std::vector<float> out;
  ProbeModule::log.clear();
  renderSamples(probeLibrary(), plan, 1, 44100.0f, in, out);
  EXPECT_EQ(in, out);

  std::vector<std::string> statuses, callsAroundChanges;
  for (const std::string& line : ProbeModule::log) {
    if (line.rfind("status", 0) == 0) statuses.push_back(line);
    // rfind with position 0 tests for a prefix. "clock=6" keeps only the copy calls whose clock
    // starts with 6, such as 640.
    if (line.rfind("copy", 0) == 0 && line.find("clock=6") != std::string::npos) callsAroundChanges.push_back(line);
  }
  const std::vector<std::string> expected = {
      "status 0 2 clock=300 choice=0 level=0.000000",    // In moves
      "status 1 1 clock=700 choice=0 level=0.500000",    // Level
      "status 2 1 clock=1000 choice=1 level=0.500000",   // Choice; Hidden takes no host pin
      "status 0 0 clock=2048 choice=1 level=0.500000",   // the first block held still
  };
  EXPECT_EQ(expected, statuses);
  // The block from 640 is split at Level's change.
  EXPECT_EQ((std::vector<std::string>{"copy 0 60 clock=640 choice=0 level=0.000000"}), callsAroundChanges);
}

} // namespace
