// The core's sine and cosine as a WebAssembly module of their own, built with
// the page's flags (scripts/build-web), so that wasm_core.test.mjs checks them
// against the MPFR table to the bit.

#include "dsp/sine_cosine.h"

extern "C" __attribute__((export_name("sine"))) double sine(double x) { return correctlyRoundedSine(x); }
extern "C" __attribute__((export_name("cosine"))) double cosine(double x) { return correctlyRoundedCosine(x); }
