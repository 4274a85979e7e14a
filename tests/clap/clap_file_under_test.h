#pragma once
// The build's .clap file (CLAP_FILE, from the build: its path, or on Windows
// its name, beside the test program), loaded once for the test program.

#include "tests/clap/clap_host.h"

inline const ClapFile& clapFileUnderTest() {
  static const ClapFile file(CLAP_FILE);
  return file;
}
