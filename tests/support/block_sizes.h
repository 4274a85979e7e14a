#pragma once
// Random block sizes for a test host's calls, as DAWs vary them: 0 among
// them, mostly small, some up to a few hundred samples. The same seed gives
// the same sizes on every system.

#include <cstdint>
#include <random>

class BlockSizes {
public:
  explicit BlockSizes(std::uint32_t seed) : random(seed) {}
  // The next size, at most `left`.
  std::uint32_t next(std::uint32_t left) {
    const std::uint32_t kind = random() % 8;
    const std::uint32_t size = kind == 0 ? 0 : kind < 5 ? random() % 17 : random() % 700;
    return size < left ? size : left;
  }

private:
  std::mt19937 random;
};
