#include "sine_cosine.h"

namespace {

// Error-free transformations: the rounded result of one operation and its exact
// rounding error, from double operations alone (no fused multiply-add).

DoubleDouble twoSum(double a, double b) {
  const double sum = a + b;
  const double bPart = sum - a;
  return {sum, (a - (sum - bPart)) + (b - bPart)};
}

// For |a| >= |b|.
DoubleDouble fastTwoSum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a = hi + lo with hi and lo at most 26 significant bits each, so that their
// products with another split value are exact.
DoubleDouble split(double a) {
  const double scaled = 134217729.0 * a; // 2^27 + 1
  const double hi = scaled - (scaled - a);
  return {hi, a - hi};
}

DoubleDouble twoProduct(double a, double b) {
  const double product = a * b;
  const DoubleDouble as = split(a);
  const DoubleDouble bs = split(b);
  return {product,
          (((as.hi * bs.hi - product) + as.hi * bs.lo) + as.lo * bs.hi) + as.lo * bs.lo};
}

// Double-double arithmetic; each result normalised (|lo| <= half an ulp of hi).

DoubleDouble add(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble his = twoSum(a.hi, b.hi);
  const DoubleDouble los = twoSum(a.lo, b.lo);
  const DoubleDouble partial = fastTwoSum(his.hi, his.lo + los.hi);
  return fastTwoSum(partial.hi, partial.lo + los.lo);
}

DoubleDouble negate(DoubleDouble a) { return {-a.hi, -a.lo}; }

DoubleDouble multiply(DoubleDouble a, DoubleDouble b) {
  const DoubleDouble product = twoProduct(a.hi, b.hi);
  return fastTwoSum(product.hi, product.lo + (a.hi * b.lo + a.lo * b.hi));
}

// a / divisor, for a whole divisor below 2^26.
DoubleDouble divide(DoubleDouble a, double divisor) {
  const double quotient = a.hi / divisor;
  const DoubleDouble back = twoProduct(quotient, divisor);
  const double correction = (((a.hi - back.hi) - back.lo) + a.lo) / divisor;
  return fastTwoSum(quotient, correction);
}

// pi/2 as the sum of three doubles; the rest is below 2^-163.
constexpr double halfPi[3] = {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54,
                              -0x1.f1976b7ed8fbcp-110};
constexpr double quarterPi = 0x1.921fb54442d18p-1;
constexpr double threeQuartersPi = 0x1.2d97c7f3321d2p+1;

// x = r + quarters * pi/2 with |r| <= pi/4 (give or take an ulp at the bounds).
struct ReducedAngle {
  DoubleDouble r;
  int quarters; // 0, 1 or 2
};

ReducedAngle reduce(double x) {
  if (x < quarterPi) return {{x, 0.0}, 0};
  const int quarters = x < threeQuartersPi ? 1 : 2;
  // x - quarters * halfPi[0] is exact (x lies within a factor 2 of it), and so is
  // twoSum. No double lies closer than 2^-54 to pi/2 or pi, so |r| >= 2^-54 and
  // the last step's rounding stays below 2^-107 of r.
  const DoubleDouble head = twoSum(x - quarters * halfPi[0], -quarters * halfPi[1]);
  return {fastTwoSum(head.hi, head.lo - quarters * halfPi[2]), quarters};
}

// Taylor series of sin(r) / r (firstFactor 2) or cos(r) (firstFactor 1) in
// z = r * r, nested: 1 - z/(2*3) * (1 - z/(4*5) * (...)), or with 1*2, 3*4, ...,
// up to the 28th power of r. For |r| <= pi/4 the first term left out is below
// 2^-117 of the sum.
DoubleDouble series(DoubleDouble z, int firstFactor) {
  constexpr int terms = 14;
  const DoubleDouble one = {1.0, 0.0};
  DoubleDouble sum = one;
  for (int k = terms - 1; k >= 0; --k) {
    const double factor = 2.0 * k + firstFactor;
    sum = add(one, negate(divide(multiply(z, sum), factor * (factor + 1.0))));
  }
  return sum;
}

DoubleDouble sineOfReduced(DoubleDouble r) { return multiply(r, series(multiply(r, r), 2)); }

DoubleDouble cosineOfReduced(DoubleDouble r) { return series(multiply(r, r), 1); }

} // namespace

DoubleDouble sineBeforeRounding(double x) {
  const ReducedAngle angle = reduce(x);
  switch (angle.quarters) {
  case 0: return sineOfReduced(angle.r);
  case 1: return cosineOfReduced(angle.r);
  default: return negate(sineOfReduced(angle.r));
  }
}

DoubleDouble cosineBeforeRounding(double x) {
  const ReducedAngle angle = reduce(x);
  switch (angle.quarters) {
  case 0: return cosineOfReduced(angle.r);
  case 1: return negate(sineOfReduced(angle.r));
  default: return negate(cosineOfReduced(angle.r));
  }
}
