#pragma once
// The host is a 32-bit process. Tests of the boundary's byte layout, and of
// allocations only a 32-bit address space refuses, hold for that target alone;
// a 64-bit build of the unit suites (run under AddressSanitizer where 32-bit
// programs run only emulated) skips them and says why.

#include <gtest/gtest.h>

#define SKIP_UNLESS_32_BIT_HOST()                                                            \
  if (sizeof(void*) != 4) GTEST_SKIP() << "holds for the 32-bit host boundary only"
