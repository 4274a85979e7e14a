#include "glide_arithmetic.h"

#include <cmath>

namespace {

constexpr double ln2 = 0x1.62e42fefa39efp-1;
constexpr double halfSqrt2 = 0x1.6a09e667f3bcdp-1;
constexpr double halfPi = 0x1.921fb54442d18p+0;
// pi as a double and the rest.
constexpr double piHigh = 0x1.921fb54442d18p+1;
constexpr double piLow = 0x1.1a62633145c07p-53;

// r*(1 - r^2/(2*3)*(1 - r^2/(4*5)*(...))) up to r^21: sin(r) for |r| <= pi/2.
double sineSeries(double r) {
  const double z = r * r;
  double sum = 1.0;
  for (int k = 10; k >= 1; --k) sum = 1.0 - z / ((2.0 * k) * (2.0 * k + 1.0)) * sum;
  return r * sum;
}

// 1 - r^2/(1*2)*(1 - r^2/(3*4)*(...)) up to r^22: cos(r) for |r| <= pi/2.
double cosineSeries(double r) {
  const double z = r * r;
  double sum = 1.0;
  for (int k = 11; k >= 1; --k) sum = 1.0 - z / ((2.0 * k - 1.0) * (2.0 * k)) * sum;
  return sum;
}

} // namespace

double glideLog2(double x) {
  int exponent = 0;
  double m = std::frexp(x, &exponent); // x = m * 2^exponent, 0.5 <= m < 1
  if (m < halfSqrt2) m *= 2.0, exponent -= 1;
  // ln(m) = 2*atanh(u) = 2*(u + u^3/3 + u^5/5 + ...), |u| <= 0.172.
  const double u = (m - 1.0) / (m + 1.0);
  const double z = u * u;
  double sum = 0.0;
  for (int k = 12; k >= 1; --k) sum = (1.0 / (2.0 * k + 1.0) + sum) * z;
  return exponent + 2.0 * u * (1.0 + sum) / ln2;
}

double glideExp2(double y) {
  int whole = static_cast<int>(y); // towards zero
  if (whole > y) whole -= 1;
  const double z = (y - whole) * ln2; // 0 <= z < ln 2
  double sum = 1.0;
  for (int k = 18; k >= 1; --k) sum = 1.0 + z / k * sum;
  return std::ldexp(sum, whole);
}

double glideSine(double w) { return w <= halfPi ? sineSeries(w) : sineSeries((piHigh - w) + piLow); }

double glideCosine(double w) { return w <= halfPi ? cosineSeries(w) : -cosineSeries((piHigh - w) + piLow); }
