#include "tests/support/expect_golden_renders.h"

namespace {

TEST(GoldenRenders, EveryVowelAndRateMatchesTheReferenceModelToTheBitInEveryCallerMode) {
  expectGoldenRenders(makeModule);
}

} // namespace
