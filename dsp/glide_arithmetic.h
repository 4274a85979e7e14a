#pragma once
// The arithmetic of the voice's glide (vowel_filter_voice.h) between the exact
// tunings at its ends: base-2 logarithms and powers of two, and the sine and
// cosine of the angles in between. Each is a fixed sequence of double additions,
// multiplications and divisions (with frexp and ldexp, which are exact), so
// that it gives the same bits on every machine, compiler and optimisation
// level, unlike a C runtime's log2, exp2, sin and cos. None is correctly
// rounded; each is within a few ulps of the exact value, far closer than the
// float the glide rounds its sines and cosines to. tune's correctly rounded
// sine and cosine (sine_cosine.h) cost some 2 us a pair, too much to take at
// every knot of a glide.

// log2(x) for finite x > 0.
double glideLog2(double x);
// 2^y for -1000 < y < 1000.
double glideExp2(double y);
// sin(w) and cos(w) for 0 <= w <= 3.1415927410125732 (the float nearest pi).
double glideSine(double w);
double glideCosine(double w);
