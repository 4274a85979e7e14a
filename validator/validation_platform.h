#pragma once
// What the validator needs from the operating system, handed in by the
// program that runs it: on Windows windowsValidationPlatform fills every
// member; a test that links a module into its own program fills what it can
// and leaves the rest empty.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_kit/module_library.h"

// How a child process ended: `completed` when it exited with 0 within the time.
struct ChildRun {
  bool completed = false;
  int exitCode = 0;   // when it exited by itself
  std::string output; // its standard output, as far as it got
  std::string ending; // how it ended when not completed: "crashed (...)", "timed out after ..."
};

// What the inspection of a library's file found.
struct BinaryFindings {
  std::vector<std::string> problems; // each fails Binary
  std::vector<std::string> warnings; // each is said
};

struct ValidationPlatform {
  // Starts counting the heap allocations `library`'s own code makes from now
  // on; the result reads the count. Empty: allocations cannot be counted.
  std::function<std::function<std::uint64_t()>(const ModuleLibrary& library)> countAllocations;
  // The same for the calls that can block the calling thread: locks, waits
  // and sleeps. Empty: they cannot be counted.
  std::function<std::function<std::uint64_t()>(const ModuleLibrary& library)> countBlockingCalls;
  // What `library`'s file shows as a binary (exports, imports, what cannot be
  // counted); empty when the module is linked into the program and has no
  // binary of its own.
  std::function<BinaryFindings(const ModuleLibrary& library)> inspectBinary;
  // Runs this program again with `args` (without the program's name) and
  // waits for it to end, ending it once it has gone `timeoutSeconds` without
  // printing a line. Empty: every test runs in this process.
  std::function<ChildRun(const std::vector<std::string>& args, double timeoutSeconds)> runChild;
  // Called in a child before its tests run: a crash ends the process at once,
  // without any dialog or debugger.
  std::function<void()> prepareChild;
};

// Windows only (validation_platform_win32.cpp): the DLL's tables, allocation
// counting, and child processes of the running program.
ValidationPlatform windowsValidationPlatform();
