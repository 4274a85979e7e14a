#pragma once
// Counters of samples that hold at the ends of the 32-bit range instead of
// overflowing: a count of quiet samples, a countdown to a sleep request.

#include <cstdint>
#include <limits>

// count + more for counts of 0 or more, held at the largest value instead of overflowing.
constexpr std::int32_t addSaturating(std::int32_t count, std::int32_t more) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  return count > largest - more ? largest : count + more;
}

// count - less, held within the 32-bit range instead of overflowing.
constexpr std::int32_t subtractSaturating(std::int32_t count, std::int32_t less) {
  const std::int64_t difference = std::int64_t{count} - less;
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(difference < lowest ? lowest : difference > largest ? largest : difference);
}
