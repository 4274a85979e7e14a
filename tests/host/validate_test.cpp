// modhost validate against the vowel filter, in this process: every test that
// applies passes. Natively the module is linked in, so heap allocations are
// counted by this program's own operator new; on Windows the DLL is validated
// (with its binary) by the win32 ctest entry that runs modhost.exe itself.
#include "host/modhost_cli.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/host/library_under_test.h"

namespace {

std::atomic<std::uint64_t> allocationCount{0};

struct ValidateRun {
  int code;
  std::string out;
};

ValidateRun validate(std::vector<std::string> args) {
  args.insert(args.begin(), {"validate", moduleUnderTest});
  std::istringstream in;
  std::ostringstream out, err;
  Console console{in, out, err, false};
  ValidationPlatform platform;
  platform.countAllocations = [](const ModuleLibrary&) {
    return [] { return allocationCount.load(); };
  };
  const int code = runModhost(args, console, openLibraryUnderTest, platform);
  return {code, out.str() + err.str()};
}

TEST(Validate, TheVowelFilterPassesEveryTestThatApplies) {
  const ValidateRun run = validate({"--seed", "20261213"});
  EXPECT_EQ(0, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("seed 20261213")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n7 passed, 0 failed, 1 skipped\n")) << run.out;
}

TEST(Validate, OnlyAndSkipChooseTestsAndUnknownNamesAreRefused) {
  const ValidateRun run = validate({"--strictness", "1", "--only", "Identity", "--only", "Fuzz", "--skip", "Fuzz"});
  EXPECT_EQ(0, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("Identity")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Fuzz")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n1 passed, 0 failed\n")) << run.out;
  EXPECT_EQ(2, validate({"--only", "Nonsense"}).code);
}

TEST(Validate, TheSameSeedReplaysTheSameRunAndJsonTellsIt) {
  const auto results = [](const std::string& seed) {
    const ValidateRun run = validate({"--strictness", "1", "--only", "Grid", "--seed", seed, "--json"});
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
