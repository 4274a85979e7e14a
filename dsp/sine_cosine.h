#pragma once
// The module's own sine and cosine, correctly rounded: the exact value rounded to
// the nearest double. FormantFilterBank::tune takes its coefficients from them, so
// that they depend on nothing outside the module: a C runtime's sin and cos (on
// 32-bit Windows the x87 fsin and fcos) differ in their last bits between
// processor makers and under emulation.
//
// Range: 2^-118 <= x <= 3.1415927410125732. That spans every angle tune meets:
// from 6.28f * 260 / FLT_MAX (the lowest formant at the largest finite rate,
// about 4.8e-36) up to the float nearest pi, a little above pi, since the cosine
// is taken of the angle rounded to float. Outside it the results are unspecified.
//
// Method: the value is first evaluated as a double-double, an unevaluated sum
// hi + lo of two doubles, within some 2^-51 ulp of the result, using only double
// additions, multiplications and divisions in a fixed order (SSE2, no fused
// multiply-adds: the module's build flags). Rounding hi + lo to a double then gives
// the exact value's rounding unless that value lies closer than this error to a
// midpoint between two doubles, that is unless some 50 bits after its 54th are all
// equal: a chance near 2^-50 for each argument. tests/dsp/
// sine_cosine_mpfr_test.cpp checks the results bit for bit against MPFR over
// millions of arguments, the hard cases near 0, pi/2 and pi, and every angle of
// the golden renders, and reports the largest error it sees.

struct DoubleDouble {
  double hi; // the value rounded to double
  double lo; // the rest: |lo| <= half an ulp of hi
};

// sin(x) and cos(x) before the final rounding, for x in the range above.
DoubleDouble sineBeforeRounding(double x);
DoubleDouble cosineBeforeRounding(double x);

inline double correctlyRoundedSine(double x) {
  const DoubleDouble sine = sineBeforeRounding(x);
  return sine.hi + sine.lo;
}

inline double correctlyRoundedCosine(double x) {
  const DoubleDouble cosine = cosineBeforeRounding(x);
  return cosine.hi + cosine.lo;
}
