// The validator must be able to fail: each deliberately broken module
// (tests/validator/broken_modules/) is named by the test its flaw breaks. Run
// in this process with everything Windows gives the validator except child
// processes; the module that crashes is validated by modhost.exe itself, in
// ctest. The platform's child processes are tested with this program as the child.
#include "validator/validate.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <sstream>

#include "host_kit/failure.h"
#include "validator/validation_platform.h"

namespace {

// The validator in this process, as modhost validate runs it on Windows but
// without child processes, at strictness 1.
int validate(const std::string& module, std::string& out) {
  ValidationPlatform platform = windowsValidationPlatform();
  platform.runChild = nullptr;
  platform.prepareChild = nullptr;
  ValidateOptions options;
  options.module = module;
  options.strictness = 1;
  options.seed = 9;
  std::ostringstream printed, err;
  const int code = runValidate(options, printed, err, openModuleLibrary, platform);
  out = printed.str() + err.str();
  return code;
}

struct Flaw {
  const char* module;
  const char* failingTest;
  const char* finding; // part of the failure's message
};

TEST(ValidateBrokenModules, EachFlawFailsTheTestThatLooksForIt) {
  const Flaw flaws[] = {
      {"writes_nan.dll", "Output", "finite input gave non-finite output"},
      {"overruns_output.dll", "Grid", "wrote outside its block of a buffer"},
      {"underruns_output.dll", "Grid", "wrote outside its block of a buffer"},
      {"writes_input.dll", "Grid", "changed its input buffer (pin In,"},
      {"writes_side_input.dll", "Grid", "changed its input buffer (pin Side,"},
      {"clears_output_first.dll", "Grid", "in-place processing differs from separate buffers"},
      {"allocates.dll", "Real-time safety", "heap allocations inside processing calls"},
      {"allocates_aligned.dll", "Real-time safety", "heap allocations inside processing calls"},
      {"changes_others_on_close.dll", "Lifecycle", "an instance's output changes when another instance closes"},
      {"sleeps_while_loud.dll", "Run cycle", "asks to sleep while its output is not quiet"},
      {"sleeps_while_streaming.dll", "Run cycle", "asks to sleep while its input streams"},
      {"stays_settled.dll", "Run cycle", "its output moves while announced settled"},
      {"ignores_wake.dll", "Run cycle", "after waking, its output does not follow the input"},
      {"third_export.dll", "Binary", "the DLL exports 3 functions"},
      {"needs_gcc_runtime.dll", "Binary", "imports libstdc++-6.dll, which does not ship with Windows"},
  };
  for (const Flaw& flaw : flaws) {
    std::string out;
    EXPECT_EQ(static_cast<int>(Failure::Validation), validate(flaw.module, out)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(std::string("\nfailed  ") + flaw.failingTest)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(flaw.finding)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("\npassed  Identity")) << flaw.module << "\n" << out;
  }
}

// Modules that do nothing a host must fear pass every test (one asks its host
// for the clock while it is being made); one that takes a lock while
// processing is warned about it.
TEST(ValidateSoundModules, PassEveryTestAndLocksAreWarnedAbout) {
  const struct {
    const char* module;
    bool locks;
  } modules[] = {
      {"imports_winmm.dll", false}, // a library every Windows has
      {"asks_host_while_made.dll", false},
      {"locks_while_processing.dll", true},
  };
  for (const auto& m : modules) {
    std::string out;
    EXPECT_EQ(0, validate(m.module, out)) << m.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("\n8 passed, 0 failed\n")) << m.module << "\n" << out;
    EXPECT_EQ(m.locks, out.find(" calls that can block (locks, waits, sleeps) inside processing calls") !=
                           std::string::npos)
        << m.module << "\n" << out;
  }
}

// The platform's child processes, with this program as the child (see
// main): one that keeps printing lines runs on past the timeout, which counts
// from its last line; one that goes silent is ended then.
TEST(ChildProcesses, TheTimeoutCountsFromTheChildsLastLine) {
  const ValidationPlatform platform = windowsValidationPlatform();
  const ChildRun printing = platform.runChild({"--print-lines", "4", "1.5"}, 4);
  EXPECT_TRUE(printing.completed) << printing.ending;
  EXPECT_EQ("line 1\nline 2\nline 3\nline 4\n", printing.output);
  const ChildRun silent = platform.runChild({"--print-lines", "1", "60"}, 3);
  EXPECT_FALSE(silent.completed);
  EXPECT_EQ("timed out after 3 s", silent.ending);
  EXPECT_EQ("line 1\n", silent.output);
}

} // namespace

// As the child of ChildProcesses' test: `--print-lines COUNT SECONDS` prints
// COUNT lines, each followed by a pause of SECONDS, and exits with 0.
int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--print-lines") {
    for (int line = 1; line <= std::atoi(argv[2]); ++line) {
      const std::string text = "line " + std::to_string(line) + "\n";
      DWORD written;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
      Sleep(static_cast<DWORD>(std::atof(argv[3]) * 1000));
    }
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
