#pragma once
// The validator's tests: each drives a module library through the host kit's
// instance, watched by InstanceChecks, portable C++, and reports what it found. They run in
// whatever process calls them; validate.cpp decides which process that is.

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host_kit/module_library.h"
#include "validator/validation_platform.h"

struct ValidationContext {
  ModuleLibrary library;
  int strictness = 5;      // 1..10: scales counts of cases, iterations and instances
  double loadSeconds = 0;  // how long opening the library took
  // Heap allocations the module has made so far; empty when they cannot be counted.
  std::function<std::uint64_t()> allocations;
  // Calls that can block (locks, waits, sleeps) the module has made so far; empty when they cannot be counted.
  std::function<std::uint64_t()> blockingCalls;
  // What the library's binary shows; empty when the module has none (linked in).
  std::function<BinaryFindings()> inspectBinary;
};

class TestReport {
public:
  void fail(const std::string& message);  // the test fails; the first few distinct messages are kept
  void note(const std::string& message);  // said, but no failure (timings, warnings)
  void skip(const std::string& reason);   // the test does not apply here
  bool failed() const { return failures > 0; }
  bool skipped() const { return skipping && failures == 0; }
  const std::vector<std::string>& messages() const { return lines; }

private:
  int failures = 0;
  bool skipping = false;
  std::vector<std::string> lines;
};

struct ValidationTest {
  const char* name;
  void (*run)(const ValidationContext& context, std::mt19937_64& random, TestReport& report);
};

// In the order they run.
const std::vector<ValidationTest>& validationTests();
