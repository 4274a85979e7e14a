// The VST3 and CLAP plugins' controls and saved state, apart from either format.
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "plugin/controls.h"
#include "tests/support/bits.h"

namespace {

TEST(GlideTaper, GivesTheMillisecondsOfAQuarticTaperToTheBit) {
  struct Row {
    double position;
    std::uint32_t milliseconds; // float bits
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {0.0, 0x00000000u},   {-0.5, 0x00000000u},  {nan, 0x00000000u},  {1.0, 0x447A0000u},
      {2.0, 0x447A0000u},   {0.5, 0x427A0000u},   {0.75, 0x439E3400u}, {0.1, 0x3DCCCCCDu},
      {0.376, 0x419FE5BBu}, {1e-3, 0x3089705Fu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    EXPECT_EQ(bits(glideMilliseconds(row.position)), row.milliseconds);
  }
}

TEST(GlideTaper, APositionTypedInAsMillisecondsGivesThoseMilliseconds) {
  // Every whole millisecond, and the glides the golden renders use.
  for (int ms = 0; ms <= 1000; ++ms)
    EXPECT_EQ(glideMilliseconds(glidePosition(ms)), static_cast<float>(ms)) << ms;
  for (float ms : {0.5f, 2.5f, 12.3456789f, 999.9f})
    EXPECT_EQ(glideMilliseconds(glidePosition(ms)), ms) << ms;
  EXPECT_EQ(glidePosition(-1.0), 0.0);
  EXPECT_EQ(glidePosition(5000.0), 1.0);
  EXPECT_EQ(glidePosition(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(PluginState, RestoresEverySettingToTheBit) {
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel)
    for (bool enabled : {false, true})
      for (double position : {0.0, 0.376, 0.123456789012345, 1.0}) {
        const PluginSettings settings = {enabled, vowel, position};
        const StateBytes bytes = saveState(settings);
        const std::optional<PluginSettings> loaded = loadState(bytes.data(), bytes.size());
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, settings);
      }
}

TEST(PluginState, IsLittleEndianWithItsMarkAndFormat) {
  const StateBytes bytes = saveState({false, 7, 0.5});
  const unsigned char expected[stateSize] = {'V', 'w', 'l', 'F', 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0,
                                             0,   0,   0,   0,   0, 0, 0xE0, 0x3F};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, stateSize), 0);
}

// A state's bytes with each field given.
StateBytes rawState(const char* mark, std::uint32_t format, std::uint32_t vowel, std::uint32_t enabled,
                    double position) {
  StateBytes bytes = {};
  std::memcpy(bytes.data(), mark, 4);
  const std::uint32_t words[3] = {format, vowel, enabled};
  for (int w = 0; w < 3; ++w)
    for (int byte = 0; byte < 4; ++byte) bytes[4 + 4 * w + byte] = static_cast<unsigned char>(words[w] >> (8 * byte));
  const std::uint64_t glide = bits(position);
  for (int byte = 0; byte < 8; ++byte) bytes[16 + byte] = static_cast<unsigned char>(glide >> (8 * byte));
  return bytes;
}

TEST(PluginState, RefusesWhatIsNotAStateOfThisFormat) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    StateBytes bytes;
  };
  const Row rows[] = {
      {"another mark", rawState("vwlF", 1, 3, 1, 0.25)},
      {"format 2", rawState("VwlF", 2, 3, 1, 0.25)},
      {"vowel 11", rawState("VwlF", 1, 11, 1, 0.25)},
      {"vowel -1", rawState("VwlF", 1, 0xFFFFFFFFu, 1, 0.25)},
      {"switch 2", rawState("VwlF", 1, 3, 2, 0.25)},
      {"position not a number", rawState("VwlF", 1, 3, 1, nan)},
      {"position -0.25", rawState("VwlF", 1, 3, 1, -0.25)},
      {"position 2", rawState("VwlF", 1, 3, 1, 2.0)},
  };
  for (const Row& row : rows) EXPECT_FALSE(loadState(row.bytes.data(), row.bytes.size())) << row.what;

  const StateBytes good = rawState("VwlF", 1, 3, 1, 0.25);
  ASSERT_TRUE(loadState(good.data(), stateSize));
  EXPECT_FALSE(loadState(good.data(), stateSize - 1));
  unsigned char longer[stateSize + 1] = {};
  std::memcpy(longer, good.data(), stateSize);
  EXPECT_FALSE(loadState(longer, sizeof longer));
}

} // namespace
