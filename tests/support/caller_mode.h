#pragma once
// Floating-point modes a host may leave on the thread that calls the module,
// as values of the SSE control register (MXCSR), and a scope that holds the
// thread in one. The module must give the same bits in every mode and hand
// each back as it found it.

#include <cstdint>

#include <xmmintrin.h>

struct CallerMode {
  const char* name;
  std::uint32_t mxcsr;
};

// 0x1F80 is the default: every exception masked, round to nearest.
inline const CallerMode callerModes[] = {
    {"the default mode", 0x1F80u},
    {"flush-to-zero and denormals-are-zero", 0x1F80u | 0x8000u | 0x0040u},
    {"round toward zero", 0x1F80u | 0x6000u},
    {"round up", 0x1F80u | 0x4000u},
};

// The calling thread in `mxcsr` from construction on; its own register back at the end.
class ScopedCallerMode {
public:
  explicit ScopedCallerMode(std::uint32_t mxcsr) : saved(_mm_getcsr()) { _mm_setcsr(mxcsr); }
  ~ScopedCallerMode() { _mm_setcsr(saved); }
  ScopedCallerMode(const ScopedCallerMode&) = delete;
  ScopedCallerMode& operator=(const ScopedCallerMode&) = delete;

private:
  std::uint32_t saved;
};
