// The validator against the vowel filter, in this process: every test that
// applies passes. Natively the module is linked in, so heap allocations are
// counted by this program's own operator new; on Windows the DLL is validated
// (with its binary) by the win32 ctest entry that runs modhost.exe itself.
#include "validator/validate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>
#include <xmmintrin.h>

#include "frame/exports.h"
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
// the library `open` opens (by default the vowel filter), with the tests in
// `runChild`'s child processes when there is one.
ValidateRun validate(ValidateOptions options, const OpenLibrary& open = openLibraryUnderTest,
                     const decltype(ValidationPlatform::runChild)& runChild = {}) {
  if (options.module.empty()) options.module = moduleUnderTest;
  std::ostringstream out, err;
  ValidationPlatform platform;
  platform.countAllocations = [](const ModuleLibrary&) {
    return [] { return allocationCount.load(); };
  };
  platform.runChild = runChild;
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
  EXPECT_NE(std::string::npos, run.out.find("\n8 passed, 0 failed, 1 skipped\n")) << run.out;
  // Its input held still after every signal, it sleeps every time.
  EXPECT_NE(std::string::npos, run.out.find("slept in the silence after 32 of 32 signals")) << run.out;
  // Its exact tail decays through subnormal numbers, which the warning says
  // a host's sleep ends.
  EXPECT_NE(std::string::npos, run.out.find(" subnormal output samples while decaying: numbers far below hearing"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("they cost nothing once the host grants the module's sleep request"))
      << run.out;
  // Its output is the same in every floating-point mode a host may leave its thread in.
  EXPECT_EQ(std::string::npos, run.out.find("warning: with the host's thread in")) << run.out;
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
    EXPECT_EQ(std::stoull(seed), document.at("seed").get<std::uint64_t>());
    EXPECT_EQ(1, document.at("passed").get<int>());
    EXPECT_EQ("Grid", document.at("tests").at(0).at("name").get<std::string>());
    EXPECT_NE(std::string::npos, run.out.find("\n1 passed, 0 failed\n")) << run.out;
    return document.at("tests").at(0).at("messages").dump();
  };
  // Grid names the random sample rates and block sizes its seed chose.
  EXPECT_EQ(results("5"), results("5"));
  EXPECT_NE(results("5"), results("6"));
}

// A child process as the runner meets one, in this process: the child's own
// code (validate --child) on the vowel filter, its output then cut short
// where a crash or a hang would have ended it.
class StubChild {
public:
  std::string crashesAmongOthers; // the test in which it crashes unless that test runs alone
  std::string hangs;              // the test in which it hangs, alone or not
  bool crashesUnloading = false;  // it crashes after its last result
  bool crashesAfterUnloading = false; // it crashes once it said it unloaded the library
  std::vector<std::pair<std::vector<std::string>, double>> runs; // each child's tests and timeout
  OpenLibrary open = openLibraryUnderTest;

  ChildRun operator()(const std::vector<std::string>& args, double timeoutSeconds) {
    ValidateOptions options; // as modhost's command line reads childArguments' list
    options.module = args.at(1);
    options.strictness = std::stoi(args.at(3));
    options.seed = std::stoull(args.at(5));
    options.child = args.at(6) == "--child";
    for (std::size_t i = 7; i + 1 < args.size(); i += 2) options.only.push_back(args[i + 1]);
    runs.push_back({options.only, timeoutSeconds});
    std::ostringstream out, err;
    runValidate(options, out, err, open, {});
    ChildRun run{true, 0, out.str(), ""};
    // Ends the child before `test` says anything of its end.
    const auto endIn = [&](const std::string& test, const std::string& ending) {
      const auto ended = std::min(run.output.find("message\t" + test + "\t"), run.output.find("result\t" + test + "\t"));
      if (!test.empty() && ended != std::string::npos) run = {false, 1, run.output.substr(0, ended), ending};
    };
    if (options.only.size() > 1) endIn(crashesAmongOthers, "crashed (exit code 0xc0000005)");
    endIn(hangs, "timed out after " + std::to_string(static_cast<int>(timeoutSeconds)) + " s");
    if (crashesUnloading && run.output.size() >= 9 && run.output.substr(run.output.size() - 9) == "unloaded\n")
      run = {false, 3, run.output.substr(0, run.output.size() - 9), "crashed (exit code 0x3)"};
    if (crashesAfterUnloading) run = {false, 1, run.output, "crashed (exit code 0xc0000005)"};
    return run;
  }
};

// The verdict lines of a run, without their seconds, and the messages under them.
std::vector<std::string> verdicts(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream text(out);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("        ", 0) == 0) lines.push_back(line.substr(8));
    else if (line.rfind("passed  ", 0) == 0 || line.rfind("failed  ", 0) == 0) {
      line.erase(line.find_last_not_of("0123456789. s") + 1);
      lines.push_back(line);
    }
  }
  return lines;
}

// The runner with child processes: a crash or a hang fails the test it
// happened in, whatever the test does alone; each test the child did not
// reach runs alone; each child has the timeout of one test, since it prints
// a line as each test begins and ends; a crash after the last result is
// Lifecycle's.
TEST(ValidateInChildren, ACrashOrAHangFailsItsTestAndEachTestHasTheTimeout) {
  const std::vector<std::string> tests = {"Identity", "Lifecycle", "Fuzz"};
  const std::vector<std::string> lifecycle = {"Lifecycle"}, fuzz = {"Fuzz"};
  const struct {
    const char* what;
    StubChild child;
    std::vector<std::vector<std::string>> children; // each child's tests, in order
    std::vector<std::string> verdicts;
  } cases[] = {
      {"a crash among the tests, gone alone",
       {"Lifecycle", "", false, false, {}},
       {tests, lifecycle, fuzz},
       {"passed  Identity", "failed  Lifecycle",
        "the test process crashed (exit code 0xc0000005) once the tests before it had run; passes alone", "passed  Fuzz"}},
      {"a hang, alone as well",
       {"", "Lifecycle", false, false, {}},
       {tests, lifecycle, fuzz},
       {"passed  Identity", "failed  Lifecycle",
        "the test process timed out after 7 s once the tests before it had run; fails alone too",
        "alone: the test process timed out after 7 s", "passed  Fuzz"}},
      {"a crash as the library unloads",
       {"", "", true, false, {}},
       {tests},
       {"passed  Identity", "failed  Lifecycle",
        "the test process crashed (exit code 0x3) as the module's library was unloaded", "passed  Fuzz"}},
      {"a crash after the library unloaded",
       {"", "", false, true, {}},
       {tests},
       {"passed  Identity", "failed  Lifecycle",
        "the test process crashed (exit code 0xc0000005) after the module's library was unloaded (a thread the "
        "module started may have outlived its code)",
        "passed  Fuzz"}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    ValidateOptions options = withSeed(9);
    options.strictness = 1;
    options.timeoutSeconds = 7;
    options.only = tests;
    const ValidateRun run = validate(options, openLibraryUnderTest, std::ref(c.child));
    EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << run.out;
    EXPECT_EQ(c.verdicts, verdicts(run.out)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find("\n2 passed, 1 failed\n")) << run.out;
    std::vector<std::vector<std::string>> children;
    for (const auto& [names, timeout] : c.child.runs) {
      children.push_back(names);
      EXPECT_EQ(7, timeout);
    }
    EXPECT_EQ(c.children, children);
  }
}

// --json carries a crashed test's result alone beside its own.
TEST(ValidateInChildren, JsonCarriesATestsResultAloneBesideTheCrash) {
  StubChild child{"Lifecycle", "", false, false, {}};
  ValidateOptions options = withSeed(9);
  options.strictness = 1;
  options.only = {"Identity", "Lifecycle"};
  options.json = true;
  const ValidateRun run = validate(options, openLibraryUnderTest, std::ref(child));
  EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << run.out;
  const auto document = nlohmann::json::parse(run.out.substr(0, run.out.rfind('}') + 1));
  const auto& crashed = document.at("tests").at(1);
  EXPECT_EQ("Lifecycle", crashed.at("name"));
  EXPECT_EQ("failed", crashed.at("result"));
  EXPECT_EQ("passed", crashed.at("alone").at("result"));
  EXPECT_FALSE(document.at("tests").at(0).contains("alone"));
  EXPECT_EQ(1, document.at("failed"));
}

// The vowel filter's library with a flaw of its loading or unloading: it sets
// flush-to-zero and denormals-are-zero on the thread, as a DLL's load
// notification or a static constructor or destructor may.
ModuleLibrary setsFlushToZeroAsItLoads(const std::string& path) {
  const ModuleLibrary library = openLibraryUnderTest(path);
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  return library;
}

ModuleLibrary setsFlushToZeroAsItUnloads(const std::string& path) {
  ModuleLibrary library = openLibraryUnderTest(path);
  static int loaded;
  library.keepLoaded = std::shared_ptr<void>(&loaded, [](void*) { _mm_setcsr(_mm_getcsr() | 0x8040u); });
  return library;
}

// Loading and unloading the library happen outside any call into the
// module, and the thread's floating-point mode is compared across each:
// loading answers to Binary, unloading to Lifecycle, or to the first and
// last test run when those do not; in this process and in child processes
// alike. The validator's thread gets its mode back.
TEST(ValidateLibraryMode, AModeChangeAsTheLibraryLoadsOrUnloadsFailsBinaryOrLifecycle) {
  const std::string change =
      " changed the thread's floating-point mode (in its load notification, static constructors or destructors): "
      "MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, denormals-are-zero on)";
  const std::vector<std::string> three = {"Binary", "Identity", "Lifecycle"}, two = {"Identity", "Lifecycle"},
                                 identity = {"Identity"};
  const struct {
    const char* what;
    OpenLibrary open;
    std::vector<std::string> tests;
    std::vector<std::string> verdicts;
  } cases[] = {
      {"loading", setsFlushToZeroAsItLoads, three,
       {"failed  Binary", "loading the module's library" + change,
        "the module is linked into this program: there is no binary to inspect", "passed  Identity",
        "passed  Lifecycle"}},
      {"unloading", setsFlushToZeroAsItUnloads, two,
       {"passed  Identity", "failed  Lifecycle", "unloading the module's library" + change}},
      {"loading, Binary not run", setsFlushToZeroAsItLoads, identity,
       {"failed  Identity", "loading the module's library" + change}},
      {"unloading, Lifecycle not run", setsFlushToZeroAsItUnloads, identity,
       {"failed  Identity", "unloading the module's library" + change}},
  };
  for (const auto& c : cases)
    for (const bool inChildren : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inChildren ? ", in child processes" : ", in this process"));
      StubChild child;
      child.open = c.open;
      ValidateOptions options = withSeed(9);
      options.strictness = 1;
      options.only = c.tests;
      const unsigned int before = _mm_getcsr();
      const ValidateRun run =
          validate(options, c.open, inChildren ? decltype(ValidationPlatform::runChild)(std::ref(child)) : nullptr);
      EXPECT_EQ(before & ~0x3Fu, _mm_getcsr() & ~0x3Fu);
      EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << run.out;
      EXPECT_EQ(c.verdicts, verdicts(run.out)) << run.out;
    }
}

// A mode change as the library loads is the library's, not any one test's:
// when a crash sends the tests it left to children of their own, each of
// which loads the library again, it still fails Binary (or the first test)
// alone, once.
TEST(ValidateLibraryMode, AModeChangeAsTheLibraryLoadsIsBlamedOnceWhenTestsRerunAlone) {
  const std::string loading =
      "loading the module's library changed the thread's floating-point mode (in its load notification, static "
      "constructors or destructors): MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, denormals-are-zero on)";
  const struct {
    const char* what;
    std::vector<std::string> tests;
    std::string crashes;
    std::vector<std::string> verdicts;
  } cases[] = {
      {"Binary run, a crash in Identity", {"Binary", "Identity", "Lifecycle", "Fuzz"}, "Identity",
       {"failed  Binary", loading, "the module is linked into this program: there is no binary to inspect",
        "failed  Identity",
        "the test process crashed (exit code 0xc0000005) once the tests before it had run; passes alone",
        "passed  Lifecycle", "passed  Fuzz"}},
      {"Binary not run, a crash in the first test", {"Identity", "Lifecycle", "Fuzz"}, "Identity",
       {"failed  Identity", loading, "the test process crashed (exit code 0xc0000005); passes alone",
        "passed  Lifecycle", "passed  Fuzz"}},
      {"Binary not run, a crash in the second test", {"Identity", "Lifecycle", "Fuzz"}, "Lifecycle",
       {"failed  Identity", loading, "failed  Lifecycle",
        "the test process crashed (exit code 0xc0000005) once the tests before it had run; passes alone",
        "passed  Fuzz"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StubChild child;
    child.open = setsFlushToZeroAsItLoads;
    child.crashesAmongOthers = c.crashes;
    ValidateOptions options = withSeed(9);
    options.strictness = 1;
    options.only = c.tests;
    const ValidateRun run = validate(options, setsFlushToZeroAsItLoads, std::ref(child));
    EXPECT_EQ(c.verdicts, verdicts(run.out)) << run.out;
  }
}

// The vowel filter's library with a getModuleProperties that sets
// flush-to-zero and denormals-are-zero and leaves them set.
std::int32_t MODULE_ABI propertiesLeavingFlushToZero(std::int32_t index, ModuleProperties* properties) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  return getModuleProperties(index, properties);
}

// No entry of an instance runs in getModuleProperties, so the thread's mode
// at the end of each test is what catches it: Identity asks for the
// properties.
TEST(ValidateLibraryMode, GetModulePropertiesLeavingFlushToZeroFailsTheTestThatAskedForThem) {
  ValidateOptions options = withSeed(9);
  options.strictness = 1;
  options.only = {"Identity", "Lifecycle"};
  const unsigned int before = _mm_getcsr();
  const ValidateRun run = validate(options, [](const std::string&) {
    return ModuleLibrary{propertiesLeavingFlushToZero, makeModule, {}};
  });
  EXPECT_EQ(before & ~0x3Fu, _mm_getcsr() & ~0x3Fu);
  EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << run.out;
  EXPECT_EQ((std::vector<std::string>{"failed  Identity",
                                      "the module left the thread's floating-point mode changed: MXCSR 0x1F80 -> "
                                      "0x9FC0 (flush-to-zero on, denormals-are-zero on)",
                                      "passed  Lifecycle"}),
            verdicts(run.out))
      << run.out;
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
      {"leaves_flush_to_zero", linkedLibrary<LeavesFlushToZero>(), "Floating-point mode",
       "the dispatch entry (open) handed the host's thread back another floating-point mode than it was "
       "called in: MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, denormals-are-zero on)"},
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

// A module whose silence test a negative sign fools fails Run cycle at every
// seed: the signals that show it come in every setting of its Path whatever
// the seed, while a random setting engages the path that hides it 9 times in 10.
TEST(Validate, ASignedSilenceTestFailsRunCycleAtEverySeed) {
  for (const std::uint64_t seed : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
    SCOPED_TRACE(seed);
    ValidateOptions options = withSeed(seed);
    options.module = "counts_negative_as_quiet";
    options.strictness = 1;
    options.only = {"Run cycle"};
    const ValidateRun run =
        validate(options, [](const std::string&) { return linkedLibrary<CountsNegativeAsQuiet>(); });
    EXPECT_EQ(static_cast<int>(Failure::Validation), run.code) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("announces its output settled while it moves (a 2 Hz sine falling from 0 (Path Through)"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("asks to sleep while its output is not quiet (a step down to -0.5 "
                                              "(Path Through), then silence and noise, the input still in silence)"))
        << run.out;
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
  EXPECT_NE(std::string::npos, run.out.find("\n8 passed, 0 failed, 1 skipped\n")) << run.out;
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
