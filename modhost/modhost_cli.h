#pragma once
// modhost's command line, as a function that a test calls in-process:
//
//   modhost info MODULE [--json]
//   modhost process MODULE IN.wav OUT.wav [--block-size N] [--pin NAME=VALUE]...
//                   [--automation FILE.json] [--float] [--no-sleep] [--overwrite] [-q]
//   modhost validate MODULE [--strictness 1..10] [--seed N] [--timeout SECONDS]
//                   [--only NAME] [--skip NAME] [--json]   (see validate.h)
//   modhost --version                                      ("modhost 1.0.0")
//
// Every name it takes (module, files) is UTF-8. It returns the exit code: 0
// when done, otherwise the Failure class of what went wrong
// (host_kit/failure.h), after one line on the error stream that says what; a
// command whose standard output cannot be written fails with Failure::Output.
// A failed `process` leaves no output file behind.

#include <iosfwd>
#include <string>
#include <vector>

#include "host_kit/module_library.h"
#include "validator/validation_platform.h"

struct Console {
  std::istream& in;  // "-" as the input file; read as bytes
  std::ostream& out; // `info`, and "-" as the output file; written as bytes
  std::ostream& err; // messages, the progress line and the summary
  bool errIsTerminal; // the progress line is drawn only on a terminal
  bool outIsFile;     // `out` is a file (not one the system says may only append): "-" as the output
                      // gets the real sizes in its WAV header at the end, unless its writes land at its
                      // end all the same (WavWriter tells)
};

// `args` without the program's name.
// `platform`: what validate may use of the operating system; by default nothing,
// and every test runs in this process.
int runModhost(const std::vector<std::string>& args, Console& console, const OpenLibrary& open,
               const ValidationPlatform& platform = {});
