// Prints sine_cosine_table.h: arguments and MPFR's correctly rounded sine and
// cosine as bit patterns, for the builds that cannot link MPFR (the Win32 DLL's
// tests under wine) to check the module's own sine and cosine to the bit.
// Usage: build/native64/make_sine_cosine_table > tests/support/sine_cosine_table.h

#include <mpfr.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/support/sine_cosine_arguments.h"

namespace {

std::uint64_t bitsOf(double value) {
  std::uint64_t pattern;
  std::memcpy(&pattern, &value, sizeof pattern);
  return pattern;
}

} // namespace

int main() {
  std::vector<double> arguments = goldenAngles();
  const std::vector<double> hard = hardArguments(4);
  arguments.insert(arguments.end(), hard.begin(), hard.end());
  std::sort(arguments.begin(), arguments.end());
  arguments.erase(std::unique(arguments.begin(), arguments.end()), arguments.end());

  mpfr_t x, sine, cosine;
  mpfr_inits2(53, x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
  std::printf("#pragma once\n"
              "// Made by make_sine_cosine_table.cpp from MPFR; do not edit by hand.\n"
              "// Arguments and their sine and cosine rounded to nearest, as bit patterns:\n"
              "// the angles of the golden renders and the hard cases of\n"
              "// sine_cosine_arguments.h.\n"
              "#include <cstdint>\n\n"
              "struct SineCosineRow {\n"
              "  std::uint64_t x, sine, cosine;\n"
              "};\n\n"
              "inline const SineCosineRow sineCosineTable[] = {\n");
  for (double argument : arguments) {
    mpfr_set_d(x, argument, MPFR_RNDN);
    mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
    std::printf("    {0x%016" PRIX64 "u, 0x%016" PRIX64 "u, 0x%016" PRIX64 "u}, // %a\n",
                bitsOf(argument), bitsOf(mpfr_get_d(sine, MPFR_RNDN)),
                bitsOf(mpfr_get_d(cosine, MPFR_RNDN)), argument);
  }
  std::printf("};\n");
  mpfr_clears(x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
}
