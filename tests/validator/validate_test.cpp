// The validator against the vowel filter, in this process: every test that
// applies passes. Natively the module is linked in, so heap allocations are
// counted by this program's own operator new; on Windows the DLL is validated
// (with its binary) by the win32 ctest entry that runs modhost.exe itself.
#include "validator/validate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host_kit/failure.h"
#include "tests/support/library_under_test.h"

namespace {

std::atomic<std::uint64_t> allocationCount{0};

struct ValidateRun {
  int code;
  std::string out;
};

// The exit code and everything printed, as modhost validate gives them.
ValidateRun validate(ValidateOptions options) {
  options.module = moduleUnderTest;
  std::ostringstream out, err;
  ValidationPlatform platform;
  platform.countAllocations = [](const ModuleLibrary&) {
    return [] { return allocationCount.load(); };
  };
  int code;
  try {
    code = runValidate(options, out, err, openLibraryUnderTest, platform);
  } catch (const HostFailure& failure) {
    err << failure.what() << "\n";
    code = static_cast<int>(failure.failure);
  }
  return {code, out.str() + err.str()};
}

ValidateOptions withSeed(std::uint64_t seed) {
  ValidateOptions options;
  options.seed = seed;
  return options;
}

TEST(Validate, TheVowelFilterPassesEveryTestThatApplies) {
  const ValidateRun run = validate(withSeed(20261213));
  EXPECT_EQ(0, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("seed 20261213")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n7 passed, 0 failed, 1 skipped\n")) << run.out;
}

TEST(Validate, OnlyAndSkipChooseTestsAndUnknownNamesAreRefused) {
  ValidateOptions options;
  options.strictness = 1;
  options.only = {"Identity", "Fuzz"};
  options.skip = {"Fuzz"};
  const ValidateRun run = validate(options);
  EXPECT_EQ(0, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Identity")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Fuzz")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n1 passed, 0 failed\n")) << run.out;
  ValidateOptions unknown;
  unknown.only = {"Nonsense"};
  EXPECT_EQ(2, validate(unknown).code);
}

TEST(Validate, TheSameSeedReplaysTheSameRunAndJsonTellsIt) {
  const auto results = [](const std::string& seed) {
    ValidateOptions options = withSeed(std::stoull(seed));
    options.strictness = 1;
    options.only = {"Grid"};
    options.json = true;
    const ValidateRun run = validate(options);
    EXPECT_EQ(0, run.code) << run.out;
    const auto document = nlohmann::json::parse(run.out.substr(0, run.out.rfind('}') + 1));
    EXPECT_EQ(std::stoull(seed), document["seed"].get<std::uint64_t>());
    EXPECT_EQ(1, document["passed"].get<int>());
    EXPECT_EQ("Grid", document["tests"][0]["name"].get<std::string>());
    EXPECT_NE(std::string::npos, run.out.find("\n1 passed, 0 failed\n")) << run.out;
    return document["tests"][0]["messages"].dump();
  };
  // Grid names the random sample rates and block sizes its seed chose.
  EXPECT_EQ(results("5"), results("5"));
  EXPECT_NE(results("5"), results("6"));
}

} // namespace

// Every heap allocation in this program is counted; the validator reads the
// count around processing calls.
void* operator new(std::size_t size) {
  ++allocationCount;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocationCount;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
