// The glide's arithmetic (dsp/glide_arithmetic.h) against MPFR: each function
// within its header's bound, over half a million arguments each across its
// range, more of them where the glide takes it. Prints the largest error of
// each, as a share of its bound.

#include "dsp/glide_arithmetic.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// 64 bits: the exact values to far below the bounds.
class Mpfr {
public:
  Mpfr() { mpfr_init2(value, 64); }
  ~Mpfr() { mpfr_clear(value); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  mpfr_t value;
};

constexpr double floatNearestPi = 3.1415927410125732;

// `count` arguments: half uniform in [low, high], half in [nearLow, nearHigh].
std::vector<double> uniform(std::uint64_t seed, int count, double low, double high, double nearLow,
                            double nearHigh) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> wide(low, high), near(nearLow, nearHigh);
  std::vector<double> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(i % 2 == 0 ? wide(random) : near(random));
  return arguments;
}

// Positive doubles of every exponent, normal and subnormal, and as many
// between 2^-8 and 4, where the glide's angles lie.
std::vector<double> positive(int count) {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> mantissa(0.5, 1.0);
  std::uniform_int_distribution<int> anyExponent(-1073, 1024), angleExponent(-7, 2);
  std::vector<double> arguments;
  for (int i = 0; i < count; ++i) {
    const double x = std::ldexp(mantissa(random), i % 2 == 0 ? anyExponent(random) : angleExponent(random));
    if (x > 0.0 && std::isfinite(x)) arguments.push_back(x);
  }
  return arguments;
}

// Floats in [0, the float nearest pi]: the glide takes the cosine of a float.
std::vector<double> floatAngles(int count) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> angle(0.0f, static_cast<float>(floatNearestPi));
  std::vector<double> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(angle(random));
  return arguments;
}

TEST(GlideArithmeticAgainstMpfr, EachFunctionWithinItsBound) {
  constexpr int count = 500000;
  const struct {
    const char* name;
    double (*glide)(double);
    int (*exact)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    double (*bound)(double exact); // the largest error allowed
    std::vector<double> arguments;
  } functions[] = {
      {"glideLog2", glideLog2, mpfr_log2, [](double y) { return 1e-15 + 0x1p-52 * std::fabs(y); }, positive(count)},
      {"glideExp2", glideExp2, mpfr_exp2, [](double y) { return 1e-13 * y; },
       uniform(7, count, -999.999, 999.999, -8.0, 8.0)},
      {"glideSine", glideSine, mpfr_sin, [](double) { return 1e-11; },
       uniform(11, count, 0.0, floatNearestPi, 1.5, 1.65)},
      {"glideCosine", glideCosine, mpfr_cos, [](double) { return 1e-12; }, floatAngles(count)},
  };
  Mpfr x, exact, error;
  for (const auto& function : functions) {
    double largestShare = 0.0, worstArgument = 0.0;
    long beyond = 0;
    for (double argument : function.arguments) {
      mpfr_set_d(x.value, argument, MPFR_RNDN);
      function.exact(exact.value, x.value, MPFR_RNDN);
      mpfr_sub_d(error.value, exact.value, function.glide(argument), MPFR_RNDN);
      const double share = std::fabs(mpfr_get_d(error.value, MPFR_RNDN)) /
                           function.bound(mpfr_get_d(exact.value, MPFR_RNDN));
      if (share > largestShare) largestShare = share, worstArgument = argument;
      if (!(share <= 1.0) && ++beyond <= 5)
        ADD_FAILURE() << function.name << "(" << std::hexfloat << argument << ") = " << function.glide(argument)
                      << std::defaultfloat << ", " << share << " times its bound from the exact value";
    }
    std::printf("%s: %zu arguments, largest error %.3g of its bound (at %.17g)\n", function.name,
                function.arguments.size(), largestShare, worstArgument);
    EXPECT_EQ(0, beyond) << function.name;
  }
}

} // namespace
