// The validator must be able to fail: each deliberately broken module
// (tests/validator/broken_modules/) is named by the test its flaw breaks. Run
// in this process with everything Windows gives the validator except child
// processes; the module that crashes is validated by modhost.exe itself, in ctest.
#include "validator/validate.h"

#include <gtest/gtest.h>

#include <sstream>

#include "host_kit/failure.h"
#include "validator/validation_platform.h"

namespace {

struct Flaw {
  const char* module;
  const char* failingTest;
  const char* finding; // part of the failure's message
};

TEST(ValidateBrokenModules, EachFlawFailsTheTestThatLooksForIt) {
  const Flaw flaws[] = {
      {"writes_nan.dll", "Output", "finite input gave non-finite output"},
      {"overruns_output.dll", "Grid", "wrote past the end of a buffer"},
      {"allocates.dll", "Real-time safety", "heap allocations inside processing calls"},
      {"sleeps_while_loud.dll", "Run cycle", "asks to sleep while its output is not quiet"},
      {"sleeps_while_streaming.dll", "Run cycle", "asks to sleep while its input streams"},
      {"stays_settled.dll", "Run cycle", "its output moves while announced settled"},
      {"ignores_wake.dll", "Run cycle", "after waking, its output does not follow the input"},
      {"third_export.dll", "Binary", "the DLL exports 3 functions"},
  };
  ValidationPlatform platform = windowsValidationPlatform();
  platform.runChild = nullptr;
  platform.prepareChild = nullptr;
  for (const Flaw& flaw : flaws) {
    ValidateOptions options;
    options.module = flaw.module;
    options.strictness = 1;
    options.seed = 9;
    std::ostringstream out, err;
    const int code = runValidate(options, out, err, openModuleLibrary, platform);
    EXPECT_EQ(static_cast<int>(Failure::Validation), code) << flaw.module << "\n" << out.str() << err.str();
    EXPECT_NE(std::string::npos, out.str().find(std::string("\nfailed  ") + flaw.failingTest))
        << flaw.module << "\n" << out.str();
    EXPECT_NE(std::string::npos, out.str().find(flaw.finding)) << flaw.module << "\n" << out.str();
    EXPECT_NE(std::string::npos, out.str().find("\npassed  Identity")) << flaw.module << "\n" << out.str();
  }
}

} // namespace
