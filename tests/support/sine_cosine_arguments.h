#pragma once
// Arguments for checking the module's sine and cosine (dsp/sine_cosine.h)
// against MPFR: the angles tune takes them of for the golden renders, and the
// hard cases at the ends of their range and where their evaluation changes.
// The MPFR test and the generator of the committed table both draw on these.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "tests/support/golden_renders.h"
#include "dsp/formant_filter_bank.h"

// The range tune needs: from the lowest formant's angle at the largest finite
// rate up to the float nearest pi.
constexpr double pi = 3.14159265358979323846;
inline const double smallestAngle = static_cast<double>(6.28f) * 260.0f / FLT_MAX;
inline const double floatNearestPi = static_cast<double>(static_cast<float>(pi));

// The angles wd (for the sine) and w (its float, for the cosine) that tune
// computes for vowels 1..10 at every golden render's rate and at 44100 Hz,
// leaving out those of muted sections.
inline std::vector<double> goldenAngles() {
  std::vector<float> rates = {44100.0f};
  for (const GoldenRender& golden : goldenRenders) rates.push_back(golden.sampleRate);
  std::vector<double> angles;
  for (float rate : rates)
    for (const auto& formants : FormantFilterBank::formantTable)
      for (float formant : formants) {
        const double wd = static_cast<double>(6.28f) * formant / rate;
        if (wd >= pi) continue;
        angles.push_back(wd);
        angles.push_back(static_cast<float>(wd));
      }
  std::sort(angles.begin(), angles.end());
  angles.erase(std::unique(angles.begin(), angles.end()), angles.end());
  return angles;
}

// `center` and `reach` neighbours on each side, as doubles or as floats, kept
// within the range.
inline void addNeighbours(std::vector<double>& arguments, double center, int reach,
                          bool floats) {
  for (int step = -reach; step <= reach; ++step) {
    double x = center;
    if (floats) {
      float f = static_cast<float>(center);
      for (int i = 0; i < std::abs(step); ++i) f = std::nextafter(f, step < 0 ? 0.0f : 4.0f);
      x = f;
    } else {
      for (int i = 0; i < std::abs(step); ++i) x = std::nextafter(x, step < 0 ? 0.0 : 4.0);
    }
    if (x >= smallestAngle && x <= floatNearestPi) arguments.push_back(x);
  }
}

// Around each hard point, `reach` doubles and `reach` floats on either side:
// the ends of the range; where the sine stops rounding to x itself and the
// cosine to 1; the bounds of the reductions to [-pi/4, pi/4]; pi/2, where the
// cosine is tiny; pi, where the sine is tiny and float pi lies above it.
inline std::vector<double> hardArguments(int reach) {
  const double hardPoints[] = {
      smallestAngle,
      std::cbrt(3.0) * 0x1p-26, // x^3/6 is half an ulp of x: the sine leaves x
      std::sqrt(2.0) * 0x1p-27, // x^2/2 is half an ulp below 1: the cosine leaves 1
      pi / 4,
      pi / 2,
      3 * pi / 4,
      pi,
      floatNearestPi,
  };
  std::vector<double> arguments;
  for (double point : hardPoints) {
    addNeighbours(arguments, point, reach, false);
    addNeighbours(arguments, point, reach, true);
  }
  return arguments;
}
