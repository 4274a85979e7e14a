#pragma once
// The arithmetic of the voice's glide (vowel_filter_voice.h) between the exact
// tunings at its ends: base-2 logarithms and powers of two, and the sine and
// cosine of the angles in between. Each is a fixed sequence of double additions,
// multiplications and divisions (with frexp and ldexp, which are exact), so
// that it gives the same bits on every machine, compiler and optimisation
// level, unlike a C runtime's log2, exp2, sin and cos. None is correctly
// rounded: each is a truncated series, within the bound given with it (a
// test holds each to it against MPFR), so that the float the glide rounds a
// sine or cosine to is nearly always the correctly rounded one, and the path
// between two vowels is smooth. tune's correctly rounded
// sine and cosine (sine_cosine.h) cost some 2 us a pair, too much to take at
// every knot of a glide.

// log2(x) for finite x > 0, within 1e-15 + 2^-52 * |log2(x)|.
double glideLog2(double x);
// 2^y for -1000 < y < 1000, within 1e-13 * 2^y.
double glideExp2(double y);
namespace glideSeries {

constexpr double halfPi = 0x1.921fb54442d18p+0;
// pi as a double and the rest.
constexpr double piHigh = 0x1.921fb54442d18p+1;
constexpr double piLow = 0x1.1a62633145c07p-53;

// The series' divisors as reciprocals, rounded to double by the compiler
// (exactly, as IEEE division rounds them): multiplications instead of divisions.
template <int count, typename Divisor> struct Reciprocals {
  double value[count + 1] = {};
  constexpr explicit Reciprocals(Divisor divisor) {
    for (int k = 1; k <= count; ++k) value[k] = 1.0 / divisor(k);
  }
};
inline constexpr Reciprocals<7, double (*)(int)> sineFactors([](int k) { return (2.0 * k) * (2.0 * k + 1.0); });
inline constexpr Reciprocals<8, double (*)(int)> cosineFactors([](int k) { return (2.0 * k - 1.0) * (2.0 * k); });
inline constexpr Reciprocals<8, double (*)(int)> oddNumbers([](int k) { return 2.0 * k + 1.0; });
inline constexpr Reciprocals<13, double (*)(int)> wholeNumbers([](int k) { return static_cast<double>(k); });

// r*(1 - r^2/(2*3)*(1 - r^2/(4*5)*(...))) up to r^15: sin(r) for |r| <= pi/2,
// within 1e-11.
inline double sineSeries(double r) {
  const double z = r * r;
  double sum = 1.0;
  for (int k = 7; k >= 1; --k) sum = 1.0 - z * sineFactors.value[k] * sum;
  return r * sum;
}

// 1 - r^2/(1*2)*(1 - r^2/(3*4)*(...)) up to r^16: cos(r) for |r| <= pi/2,
// within 1e-12.
inline double cosineSeries(double r) {
  const double z = r * r;
  double sum = 1.0;
  for (int k = 8; k >= 1; --k) sum = 1.0 - z * cosineFactors.value[k] * sum;
  return sum;
}

} // namespace glideSeries

// sin(w) within 1e-11 and cos(w) within 1e-12, for 0 <= w <= 3.1415927410125732
// (the float nearest pi); inline, so that the three sections' series of a
// knot interleave.
inline double glideSine(double w) {
  using namespace glideSeries;
  return w <= halfPi ? sineSeries(w) : sineSeries((piHigh - w) + piLow);
}

inline double glideCosine(double w) {
  using namespace glideSeries;
  return w <= halfPi ? cosineSeries(w) : -cosineSeries((piHigh - w) + piLow);
}
