// The module's sine and cosine against MPFR, bit for bit: every result must be
// MPFR's sine or cosine rounded to nearest. Also measures how far the
// double-double value before the final rounding lies from the exact one, in ulps
// of the result, and prints the figures.

#include "dsp/sine_cosine.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/sine_cosine_arguments.h"
#include "tests/support/sine_cosine_table.h"

namespace {

// Far below half an ulp: the evaluation keeps some 50 bits to spare.
constexpr double errorLimitInUlps = 0x1p-40;

class Mpfr {
public:
  explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value, precision); }
  ~Mpfr() { mpfr_clear(value); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_t value;
};

struct Outcome {
  long arguments = 0;
  long misrounded = 0;
  double largestErrorInUlps = 0;
};

// Checks sine and cosine at every argument, counting into `outcome`.
void check(const std::vector<double>& arguments, Outcome& outcome) {
  constexpr mpfr_prec_t precision = 128;
  Mpfr x(53), rounded(53), exactSine(precision), exactCosine(precision), error(precision);
  for (double argument : arguments) {
    mpfr_set_d(x.value, argument, MPFR_RNDN);
    mpfr_sin_cos(exactSine.value, exactCosine.value, x.value, MPFR_RNDN);
    const struct {
      const char* name;
      int (*mpfrFunction)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
      DoubleDouble before;
      double rounded;
      const mpfr_t& exact;
    } results[] = {
        {"sine", mpfr_sin, sineBeforeRounding(argument), correctlyRoundedSine(argument),
         exactSine.value},
        {"cosine", mpfr_cos, cosineBeforeRounding(argument), correctlyRoundedCosine(argument),
         exactCosine.value},
    };
    for (const auto& result : results) {
      // The 128-bit value lies within half its ulp of the exact one; that decides
      // the rounding to a double unless a midpoint or a double lies in between
      // (MPFR's idiom for rounding to nearest), as near 0, where the sine is
      // almost x and the cosine almost 1: then MPFR rounds to 53 bits itself.
      double expected;
      if (mpfr_can_round(result.exact, precision - 1, MPFR_RNDN, MPFR_RNDZ, 54)) {
        expected = mpfr_get_d(result.exact, MPFR_RNDN);
      } else {
        result.mpfrFunction(rounded.value, x.value, MPFR_RNDN);
        expected = mpfr_get_d(rounded.value, MPFR_RNDN);
      }
      if (std::memcmp(&expected, &result.rounded, sizeof expected) != 0 &&
          ++outcome.misrounded <= 10)
        ADD_FAILURE() << result.name << "(" << std::hexfloat << argument << ") = "
                      << result.rounded << ", MPFR " << expected;
      // |before - exact| in ulps of the result; exact in 128 bits, as hi and the
      // exact value agree to some 53 bits and lo is smaller still.
      mpfr_sub_d(error.value, result.exact, result.before.hi, MPFR_RNDN);
      mpfr_sub_d(error.value, error.value, result.before.lo, MPFR_RNDN);
      const double errorInUlps =
          std::ldexp(std::fabs(mpfr_get_d(error.value, MPFR_RNDN)), 52 - std::ilogb(expected));
      if (errorInUlps > outcome.largestErrorInUlps) outcome.largestErrorInUlps = errorInUlps;
    }
    ++outcome.arguments;
  }
}

void report(const char* what, const Outcome& outcome) {
  std::printf("%s: %ld arguments, sine and cosine each; %ld misrounded; largest error before "
              "rounding %.3g ulp (2^%.1f)\n",
              what, outcome.arguments, outcome.misrounded, outcome.largestErrorInUlps,
              std::log2(outcome.largestErrorInUlps));
  EXPECT_EQ(0, outcome.misrounded) << what;
  EXPECT_LT(outcome.largestErrorInUlps, errorLimitInUlps) << what;
}

std::vector<double> logSpaced(int count) {
  std::vector<double> arguments;
  const double span = std::log(floatNearestPi / smallestAngle);
  for (int i = 0; i < count; ++i) {
    const double x = smallestAngle * std::exp(span * i / (count - 1));
    if (x >= smallestAngle && x <= floatNearestPi) arguments.push_back(x);
  }
  return arguments;
}

std::vector<double> uniform(int count) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> distribution(smallestAngle, floatNearestPi);
  std::vector<double> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(distribution(random));
  return arguments;
}

// Every float of the range is a possible cosine argument: a random sample of them.
std::vector<double> uniformFloats(int count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> distribution(0.0f, static_cast<float>(floatNearestPi));
  std::vector<double> arguments;
  while (static_cast<int>(arguments.size()) < count) {
    const double x = distribution(random);
    if (x >= smallestAngle && x <= floatNearestPi) arguments.push_back(x);
  }
  return arguments;
}

TEST(SineCosineAgainstMpfr, CorrectlyRoundedOverTheWholeRange) {
  const struct {
    const char* name;
    std::vector<double> arguments;
  } groups[] = {
      {"angles of the golden renders", goldenAngles()},
      {"hard cases near 0, pi/4, pi/2, 3pi/4, pi", hardArguments(1000)},
      {"log-spaced", logSpaced(1000000)},
      {"uniform doubles", uniform(1000000)},
      {"uniform floats", uniformFloats(1000000)},
  };
  Outcome total;
  for (const auto& group : groups) {
    Outcome outcome;
    check(group.arguments, outcome);
    report(group.name, outcome);
    total.arguments += outcome.arguments;
    total.misrounded += outcome.misrounded;
    total.largestErrorInUlps = std::fmax(total.largestErrorInUlps, outcome.largestErrorInUlps);
  }
  report("all", total);
}

// The table the Win32 build checks holds MPFR's results.
TEST(SineCosineAgainstMpfr, CommittedTableHoldsMpfrResults) {
  Mpfr x(53), sine(53), cosine(53);
  for (const SineCosineRow& row : sineCosineTable) {
    double argument;
    std::memcpy(&argument, &row.x, sizeof argument);
    mpfr_set_d(x.value, argument, MPFR_RNDN);
    mpfr_sin_cos(sine.value, cosine.value, x.value, MPFR_RNDN);
    const double expected[] = {mpfr_get_d(sine.value, MPFR_RNDN),
                               mpfr_get_d(cosine.value, MPFR_RNDN)};
    std::uint64_t expectedBits[2];
    std::memcpy(expectedBits, expected, sizeof expectedBits);
    EXPECT_EQ(expectedBits[0], row.sine) << std::hexfloat << argument;
    EXPECT_EQ(expectedBits[1], row.cosine) << std::hexfloat << argument;
  }
}

} // namespace
