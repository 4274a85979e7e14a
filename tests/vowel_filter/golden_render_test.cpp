#include "tests/support/expect_golden_renders.h"

namespace {

TEST(GoldenRenders, EveryVowelAndRateMatchesTheReferenceModelToTheBit) {
  expectGoldenRenders(makeModule);
}

} // namespace
