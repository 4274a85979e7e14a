#include "glide_arithmetic.h"

#include <cmath>

namespace {

constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double halfSqrt2 = 0x1.6a09e667f3bcdp-1;
using glideSeries::oddNumbers;
using glideSeries::wholeNumbers;

} // namespace

double glideLog2(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent); // x = m * 2^exponent, 0.5 <= m < 1
  if (m < halfSqrt2) m *= 2.0, exponent -= 1;
  // ln(m) = 2*atanh(u) = 2*(u + u^3/3 + u^5/5 + ...) up to u^17, |u| <= 0.172:
  // within 1e-15.
  const double u = (m - 1.0) / (m + 1.0);
  const double z = u * u;
  double sum = 0.0;
  for (int k = 8; k >= 1; --k) sum = (oddNumbers.value[k] + sum) * z;
  return exponent + 2.0 * u * (1.0 + sum) / ln2;
}

double glideExp2(double y) {
  int whole = static_cast<int>(y); // towards zero
  if (whole > y) whole -= 1;
  const double z = (y - whole) * ln2; // 0 <= z < ln 2: e^z up to z^13, within 1e-13
  double sum = 1.0;
  for (int k = 13; k >= 1; --k) sum = 1.0 + z * wholeNumbers.value[k] * sum;
  return std::ldexp(sum, whole);
}

