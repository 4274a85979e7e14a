#pragma once
// The calling thread's floating-point control as a host sees it: the modes and
// exception masks of the SSE control register (MXCSR) and the x87 control
// word. A module must hand them back as it found them after every call, for
// the host and every other module on the thread compute under them. MXCSR's
// exception flags (bits 0 to 5) are not part of it: arithmetic raises them as
// a matter of course.

#include <cstdint>
#include <string>

struct FloatingPointControl {
  std::uint32_t mxcsr;     // as read, exception flags included
  std::uint16_t x87;       // the x87 control word

  // Equal in everything but MXCSR's exception flags.
  bool sameControl(const FloatingPointControl& other) const {
    return ((mxcsr ^ other.mxcsr) & ~mxcsrFlags) == 0 && x87 == other.x87;
  }

  static constexpr std::uint32_t mxcsrFlags = 0x3Fu;
};

FloatingPointControl readFloatingPointControl();
void writeFloatingPointControl(const FloatingPointControl& control);

// What changed from `before` to `after`, for a user: "MXCSR 0x1F80 -> 0x9FC0
// (flush-to-zero on, denormals-are-zero on)", and the same for the x87 word.
std::string describeControlChange(const FloatingPointControl& before, const FloatingPointControl& after);
