#include "dsp/sine_cosine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/bits.h"
#include "tests/support/sine_cosine_table.h"

namespace {

// On every build, the Win32 DLL's included: the results MPFR gave for the
// golden renders' angles and the hard cases, to the bit.
TEST(SineCosine, MatchTheCommittedMpfrTableToTheBit) {
  for (const SineCosineRow& row : sineCosineTable) {
    double x;
    std::memcpy(&x, &row.x, sizeof x);
    SCOPED_TRACE(::testing::Message() << std::hexfloat << x);
    EXPECT_EQ(row.sine, bits(correctlyRoundedSine(x)));
    EXPECT_EQ(row.cosine, bits(correctlyRoundedCosine(x)));
  }
}

} // namespace
