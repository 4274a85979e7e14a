#include "dsp/saturating.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(Countdown, SaturatesAtBothEndsOfTheRange) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::int32_t count, less, difference;
  } cases[] = {
      {1024, 256, 768},         {0, 1, -1},          {lowest + 5, 5, lowest},
      {lowest + 5, 6, lowest},  {lowest, largest, lowest}, {largest - 5, -5, largest},
      {largest, -1, largest},   {largest, lowest, largest},
  };
  for (const auto& c : cases) EXPECT_EQ(c.difference, subtractSaturating(c.count, c.less));
}

TEST(QuietCount, SaturatesAtTheLargestCount) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  const struct {
    std::int32_t count, more, sum;
  } cases[] = {
      {0, 0, 0},           {1000, 1, 1001},           {largest - 5, 5, largest},
      {largest - 5, 6, largest}, {largest, 1, largest}, {largest, largest, largest},
  };
  for (const auto& c : cases) EXPECT_EQ(c.sum, addSaturating(c.count, c.more));
}

} // namespace
