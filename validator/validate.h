#pragma once
// The validator's runner: runs its tests (validation_tests.h) against a module
// library and prints one verdict per test, the seed, and the closing line
// "N passed, N failed". modhost validate calls it with the parsed options.
//
// With ValidationPlatform::runChild the tests run in a child process, the
// running program again with `--child` (it must pass that on here): all of
// them in one child first; when that child crashes or hangs, each test it did
// not finish runs in a child of its own (unless it ran one test alone). A
// crash or a hang fails the test in which it happened, even when that test
// passes alone (crash damage that earlier tests left is what the child is
// there to catch); its result alone is reported beside.
//
// The child prints "load<TAB>MESSAGE" once it has loaded the module's library
// when that changed the thread's floating-point mode, before any test
// begins; "begin<TAB>NAME" as each test begins, and as it ends its
// message lines "message<TAB>NAME<TAB>TEXT" and then
// "result<TAB>NAME<TAB>passed|failed|skipped<TAB>SECONDS"; then it unloads the
// module's library, prints "unload<TAB>MESSAGE" for what went wrong there (the
// thread's floating-point mode changed) and "unloaded". It is ended once it
// goes the timeout without a line: each test has the timeout, and so have the
// loading and the unloading of the library. What goes wrong after the
// child's last result, in the library's unloading or after it (a crash once
// it said "unloaded": a module thread that outlived the library's code),
// fails Lifecycle (or the child's last test). The thread's floating-point
// mode is compared across loading the library too, which fails Binary (or the
// first test) once, however many children load the library after a crash. A
// child that cannot load the module prints
// "failure<TAB>EXIT CODE<TAB>MESSAGE" instead and exits with that code.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "host_kit/module_library.h"
#include "validator/validation_platform.h"

struct ValidateOptions {
  std::string module;
  int strictness = 5;
  std::optional<std::uint64_t> seed; // none: one is drawn and printed
  double timeoutSeconds = 300;       // per test
  std::vector<std::string> only;     // test names, in any case; empty: all
  std::vector<std::string> skip;
  bool json = false;
  bool child = false; // run in this process and print the child's lines
};

// The results go to `out`, after a banner with the seed once the module has
// loaded; with `json` they go as one document and the closing line goes to
// `err`. 0 when no test failed, Failure::Validation when any did. A
// HostFailure, after a JSON document {"module", "error"} with `json`, for an
// unknown test name, a selection that leaves no test, or a module the tests
// cannot load. A child returns 0 once it has printed every result.
int runValidate(const ValidateOptions& options, std::ostream& out, std::ostream& err, const OpenLibrary& open,
                const ValidationPlatform& platform);
