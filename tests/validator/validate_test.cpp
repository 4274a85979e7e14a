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
#include "tests/validator/broken_modules/portable_flaws.h"
#include "tests/validator/linked_module.h"

namespace {

std::atomic<std::uint64_t> allocationCount{0};

struct ValidateRun {
  int code;
  std::string out;
};

// The exit code and everything printed, as modhost validate gives them, for
// the library `open` opens (by default the vowel filter).
ValidateRun validate(ValidateOptions options, const OpenLibrary& open = openLibraryUnderTest) {
  if (options.module.empty()) options.module = moduleUnderTest;
  std::ostringstream out, err;
  ValidationPlatform platform;
  platform.countAllocations = [](const ModuleLibrary&) {
    return [] { return allocationCount.load(); };
  };
  int code;
  try {
    code = runValidate(options, out, err, open, platform);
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
  // Its input held still after every signal, it sleeps every time.
  EXPECT_NE(std::string::npos, run.out.find("slept in the silence after 8 of 8 signals")) << run.out;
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

// The broken modules whose flaws the checks of any platform catch, here under
// the sanitizers.
TEST(Validate, EachPortableFlawFailsTheTestThatLooksForIt) {
  const struct {
    const char* module;
    ModuleLibrary library;
    const char* failingTest;
    const char* finding; // part of the failure's message
  } flaws[] = {
      {"writes_nan", linkedLibrary<WritesNan>(), "Output", "finite input gave non-finite output"},
      {"overruns_output", linkedLibrary<OverrunsOutput>(), "Grid", "wrote outside its block of a buffer"},
      {"underruns_output", linkedLibrary<UnderrunsOutput>(), "Grid", "wrote outside its block of a buffer"},
      {"writes_input", linkedLibrary<WritesInput>(), "Grid", "changed its input buffer (pin In,"},
      {"writes_side_input", linkedLibrary<WritesSideInput>(), "Grid", "changed its input buffer (pin Side,"},
      {"clears_output_first", linkedLibrary<ClearsOutputFirst>(), "Grid",
       "in-place processing differs from separate buffers"},
      {"changes_others_on_close", linkedLibrary<ChangesOthersOnClose>(), "Lifecycle",
       "an instance's output changes when another instance closes"},
      {"sleeps_while_loud", linkedLibrary<SleepsWhileLoud>(), "Run cycle", "asks to sleep while its output is not quiet"},
      {"sleeps_while_streaming", linkedLibrary<SleepsWhileStreaming>(), "Run cycle",
       "asks to sleep while its input streams"},
      {"stays_settled", linkedLibrary<StaysSettled>(), "Run cycle", "its output moves while announced settled"},
      {"ignores_wake", linkedLibrary<IgnoresWake>(), "Run cycle", "after waking, its output does not follow the input"},
  };
  for (const auto& flaw : flaws) {
    ValidateOptions options = withSeed(9);
    options.module = flaw.module;
    options.strictness = 1;
    const ValidateRun run = validate(options, [&](const std::string&) { return flaw.library; });
    EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << flaw.module << "\n" << run.out;
    EXPECT_NE(std::string::npos, run.out.find(std::string("\nfailed  ") + flaw.failingTest)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(flaw.finding)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\npassed  Identity")) << run.out;
  }
}

// A module may ask its host anything while it is being made: every test makes
// it with a host that answers.
TEST(Validate, AModuleThatAsksItsHostWhileBeingMadePasses) {
  ValidateOptions options = withSeed(9);
  options.module = "asks_host_while_made";
  options.strictness = 1;
  const ValidateRun run = validate(options, [](const std::string&) { return linkedLibrary<AsksHostWhileMade>(); });
  EXPECT_EQ(0, run.code) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n7 passed, 0 failed, 1 skipped\n")) << run.out;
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
