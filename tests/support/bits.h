#pragma once
#include <cstdint>
#include <cstring>

// A float's bit pattern, for comparisons without tolerance.
inline std::uint32_t bits(float value) {
  std::uint32_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

// A double's bit pattern.
inline std::uint64_t bits(double value) {
  std::uint64_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}
