#pragma once
// The click index of a change: the largest |second difference| of the output in
// the 100 ms after the change, divided by what a clean sine of the output's
// local amplitude gives, (largest |y| within one period either side) *
// (2*pi*f/rate)^2. A clean tone gives at most 1.

#include <cmath>
#include <cstdint>
#include <vector>

// A sine of amplitude 0.5 at `frequency`, `length` samples at `rate`: the tone
// whose changes the index judges.
inline std::vector<float> tone(double frequency, float rate, std::int32_t length) {
  std::vector<float> samples(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i)
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979323846 * frequency * i / rate));
  return samples;
}

// Samples the output must hold after the change at index `change`, and
// before it, for clickIndex.
inline std::int32_t clickPeriod(double tone, double rate) { return static_cast<std::int32_t>(std::lround(rate / tone)); }
inline std::int32_t clickWindow(double rate) { return static_cast<std::int32_t>(std::lround(rate * 0.1)); }

// `y` holds at least clickPeriod samples before `change` and clickWindow +
// clickPeriod + 1 from it on.
inline double clickIndex(const std::vector<float>& y, std::int32_t change, double tone, double rate) {
  const std::int32_t period = clickPeriod(tone, rate);
  const std::int32_t window = clickWindow(rate);
  const double omega = 2.0 * 3.14159265358979323846 * tone / rate;
  // The second difference at i is centred on i - 1; its local amplitude is the
  // largest |y| from i - 1 - period to i - 1 + period: the larger of two
  // running maxima over blocks as long as that span, one from each block's
  // start, one from its end.
  const std::int32_t first = change - 1 - period;
  const std::int32_t span = 2 * period + 1;
  const std::int32_t length = window + span - 1;
  std::vector<float> fromStart(static_cast<std::size_t>(length)), fromEnd(static_cast<std::size_t>(length));
  for (std::int32_t j = 0; j < length; ++j) {
    const float magnitude = std::fabs(y[static_cast<std::size_t>(first + j)]);
    fromStart[j] = j % span == 0 ? magnitude : std::fmax(fromStart[j - 1], magnitude);
  }
  for (std::int32_t j = length - 1; j >= 0; --j) {
    const float magnitude = std::fabs(y[static_cast<std::size_t>(first + j)]);
    fromEnd[j] = j == length - 1 || (j + 1) % span == 0 ? magnitude : std::fmax(fromEnd[j + 1], magnitude);
  }
  double worst = 0.0;
  for (std::int32_t i = change; i < change + window; ++i) {
    const std::int32_t start = i - 1 - period - first;
    const double amplitude = std::fmax(fromEnd[start], fromStart[start + span - 1]);
    const double second = std::fabs(static_cast<double>(y[i]) - 2.0 * y[i - 1] + y[i - 2]);
    if (second == 0.0) continue;
    const double index = second / (amplitude * omega * omega);
    if (index > worst) worst = index;
  }
  return worst;
}
