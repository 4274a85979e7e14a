#pragma once
// The click index of a change: the largest |second difference| of the output in
// the 100 ms after the change, divided by what a clean sine of the output's
// local amplitude gives, (largest |y| within one period either side) *
// (2*pi*f/rate)^2. A clean tone gives at most 1.

#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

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
  // largest |y| from i - 1 - period to i - 1 + period, kept in a deque of
  // candidates for the maximum.
  std::deque<std::int32_t> candidates;
  std::int32_t added = change - 1 - period;
  double worst = 0.0;
  for (std::int32_t i = change; i < change + window; ++i) {
    const std::int32_t centre = i - 1;
    for (; added <= centre + period; ++added) {
      while (!candidates.empty() && std::fabs(y[candidates.back()]) <= std::fabs(y[added])) candidates.pop_back();
      candidates.push_back(added);
    }
    while (candidates.front() < centre - period) candidates.pop_front();
    const double amplitude = std::fabs(y[candidates.front()]);
    const double second = std::fabs(static_cast<double>(y[i]) - 2.0 * y[i - 1] + y[i - 2]);
    if (second == 0.0) continue;
    const double index = second / (amplitude * omega * omega);
    if (index > worst) worst = index;
  }
  return worst;
}
