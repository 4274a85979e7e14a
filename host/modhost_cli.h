#pragma once
// modhost's command line, as a function that a test calls in-process:
//
//   modhost info MODULE [--json]
//   modhost process MODULE IN.wav OUT.wav [--block-size N] [--pin NAME=VALUE]...
//                   [--automation FILE.json] [--float] [--no-sleep] [--overwrite] [-q]
//
// It returns the exit code: 0 when done, otherwise the Failure class of what
// went wrong (host/failure.h), after one line on the error stream that says
// what. A failed `process` leaves no output file behind.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/module_library.h"

struct Console {
  std::istream& in;  // "-" as the input file; read as bytes
  std::ostream& out; // `info`, and "-" as the output file; written as bytes
  std::ostream& err; // messages, the progress line and the summary
  bool errIsTerminal; // the progress line is drawn only on a terminal
};

// Opens the module library at `path`; HostFailure(LibraryNotLoaded or
// NotAModule) when there is none to be had.
using OpenLibrary = std::function<ModuleLibrary(const std::string& path)>;

// `args` without the program's name.
int runModhost(const std::vector<std::string>& args, Console& console, const OpenLibrary& open);
