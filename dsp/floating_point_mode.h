#pragma once
// The floating-point mode the module computes in, whatever mode its host's
// thread is in. Many hosts run their audio thread with flush-to-zero and
// denormals-are-zero set, and some leave another rounding mode behind; the
// module's output is fixed to the bit only in the default mode: round to
// nearest, subnormal values kept. Every entry from a host into module code that
// computes holds a DefaultFloatingPointMode for the length of the call. It
// knows nothing of any plugin format, so that each format's glue can use it.
//
// The x87 control word is left alone: the module computes with SSE2 alone
// (built with -mfpmath=sse), so x87 precision and rounding never reach its
// results. Code that computes with x87 instructions would have to hold that
// word in the same way.

#if !defined(__SSE__)
#error "DefaultFloatingPointMode holds the SSE control register (MXCSR); this target has another"
#endif

#include <xmmintrin.h>

class DefaultFloatingPointMode {
public:
  // Round to nearest, flush-to-zero and denormals-are-zero off; the caller's
  // exception masks and flags stay as they are. The register is read once
  // (reading it is the slow part on some processors) and written only when
  // the caller is not in the default mode already.
  DefaultFloatingPointMode() : callers(_mm_getcsr()) {
    const unsigned int computing = callers & ~modeBits;
    if (computing != callers) _mm_setcsr(computing);
  }
  // The caller gets its register back exactly as it was, without the
  // exception flags that the computation raised.
  ~DefaultFloatingPointMode() { _mm_setcsr(callers); }
  DefaultFloatingPointMode(const DefaultFloatingPointMode&) = delete;
  DefaultFloatingPointMode& operator=(const DefaultFloatingPointMode&) = delete;

  // MXCSR: flush-to-zero (bit 15), rounding control (bits 13 and 14; 0 is to
  // nearest) and denormals-are-zero (bit 6).
  static constexpr unsigned int modeBits = 0x8000u | 0x6000u | 0x0040u;

private:
  unsigned int callers; // the caller's MXCSR
};
