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

#include <xmmintrin.h>

#include "host_kit/failure.h"
#include "host_kit/hosted_instance.h"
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
      {"leaves_flush_to_zero.dll", "Floating-point mode",
       "the dispatch entry (open) handed the host's thread back another floating-point mode than it was "
       "called in: MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, denormals-are-zero on)"},
      {"sleeps_while_loud.dll", "Run cycle", "asks to sleep while its output is not quiet"},
      {"sleeps_while_streaming.dll", "Run cycle", "asks to sleep while its input streams"},
      {"stays_settled.dll", "Run cycle", "its output moves while announced settled"},
      {"ignores_wake.dll", "Run cycle", "after waking, its output does not follow the input"},
      {"counts_negative_as_quiet.dll", "Run cycle",
       "announces its output settled while it moves (a 2 Hz sine falling from 0 (Path Through)"},
      {"third_export.dll", "Binary", "the DLL exports 3 functions"},
      {"needs_gcc_runtime.dll", "Binary", "imports libstdc++-6.dll, which does not ship with Windows"},
      {"allocates_through.dll", "Binary", "delay-loads vendor_runtime.dll, which does not ship with Windows"},
  };
  for (const Flaw& flaw : flaws) {
    std::string out;
    EXPECT_EQ(static_cast<int>(Failure::Validation), validate(flaw.module, out)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(std::string("\nfailed  ") + flaw.failingTest)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(flaw.finding)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("\npassed  Identity")) << flaw.module << "\n" << out;
  }
}

// Libraries that change the thread's floating-point mode where no entry of a
// module instance runs: as the library loads or unloads (its load
// notification), and in getModuleProperties. The validator's thread gets its
// mode back.
TEST(ValidateBrokenModules, AModeChangeOutsideTheInstancesFailsTheTestItCameIn) {
  const std::string change = "changed the thread's floating-point mode (in its load notification, static "
                             "constructors or destructors): MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, "
                             "denormals-are-zero on)";
  const std::string loading = "loading the module's library " + change,
                    unloading = "unloading the module's library " + change;
  const Flaw flaws[] = {
      {"sets_mode_on_load.dll", "Binary", loading.c_str()},
      {"sets_mode_on_unload.dll", "Lifecycle", unloading.c_str()},
      {"properties_leave_flush_to_zero.dll", "Identity",
       "the module left the thread's floating-point mode changed: MXCSR 0x1F80 -> 0x9FC0 (flush-to-zero on, "
       "denormals-are-zero on)"},
  };
  for (const Flaw& flaw : flaws) {
    std::string out;
    const unsigned int before = _mm_getcsr();
    EXPECT_EQ(static_cast<int>(Failure::Validation), validate(flaw.module, out)) << flaw.module << "\n" << out;
    EXPECT_EQ(before & ~0x3Fu, _mm_getcsr() & ~0x3Fu) << flaw.module;
    EXPECT_NE(std::string::npos, out.find(std::string("\nfailed  ") + flaw.failingTest)) << flaw.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(flaw.finding)) << flaw.module << "\n" << out;
  }
}

// Modules that do nothing a host must fear pass every test (one asks its host
// for the clock while it is being made), some with a warning: one takes a
// lock while processing, and one has import tables without names.
TEST(ValidateSoundModules, PassEveryTestSomeWithAWarning) {
  const struct {
    const char* module;
    const char* warning; // part of its one warning; null for none
  } modules[] = {
      {"imports_winmm.dll", nullptr}, // a library every Windows has
      {"asks_host_while_made.dll", nullptr},
      {"locks_while_processing.dll", "calls that can block (locks, waits, sleeps) inside processing calls"},
      {"no_import_names.dll", "the imports from msvcrt.dll carry no name table: allocations and blocking calls "
                              "through them cannot be counted"},
  };
  for (const auto& m : modules) {
    std::string out;
    EXPECT_EQ(0, validate(m.module, out)) << m.module << "\n" << out;
    EXPECT_NE(std::string::npos, out.find("\n9 passed, 0 failed\n")) << m.module << "\n" << out;
    const auto warning = out.find("warning: ");
    if (m.warning == nullptr) {
      EXPECT_EQ(std::string::npos, warning) << m.module << "\n" << out;
    } else {
      EXPECT_NE(std::string::npos, out.find(m.warning, warning)) << m.module << "\n" << out;
    }
  }
}

// Every allocator the validator counts, through each kind of import: each
// processing call of allocates_through.dll allocates once through the one
// its Allocator pin names, and the count grows by one.
TEST(AllocationCounting, EveryAllocatorIsCountedThroughEveryKindOfImport) {
  const ModuleLibrary library = openModuleLibrary("allocates_through.dll");
  const std::function<std::uint64_t()> allocations = windowsValidationPlatform().countAllocations(library);
  HostedInstance instance(library, 64, false);
  const std::size_t allocator = 2;
  ASSERT_EQ("Allocator", instance.pins()[allocator].name);
  instance.open(44100.0f);
  const std::vector<std::string>& names = instance.pins()[allocator].listEntries;
  EXPECT_EQ(28u, names.size());
  for (std::size_t entry = 0; entry < names.size(); ++entry) {
    instance.setListEntry(allocator, static_cast<std::int16_t>(entry));
    instance.sendStatus(allocator, PinStatus::OneChange, 0);
    const std::uint64_t before = allocations();
    instance.process(0, 64);
    EXPECT_EQ(before + 1, allocations()) << names[entry];
  }
}

// The binary's tables as the validator reads them: delay-loaded libraries
// are imports like any other (oleaut32.dll passes, vendor_runtime.dll does
// not), and the Universal C Runtime, which Windows has only since 10, is a
// warning.
TEST(BinaryInspection, DelayLoadedLibrariesAreImportsAndTheUniversalCRuntimeIsAWarning) {
  const BinaryFindings findings = windowsValidationPlatform().inspectBinary(openModuleLibrary("allocates_through.dll"));
  EXPECT_EQ((std::vector<std::string>{
                "imports aligned_recalloc.dll, which does not ship with Windows: a user's machine may not have it",
                "delay-loads vendor_runtime.dll, which does not ship with Windows: a user's machine may not have it"}),
            findings.problems);
  ASSERT_EQ(1u, findings.warnings.size());
  EXPECT_EQ(0u, findings.warnings[0].find("imports ucrtbase.dll, the Universal C Runtime: part of Windows since 10"))
      << findings.warnings[0];
}

// The platform's child processes, with this program as the child (see
// main): one that keeps printing lines runs on past the timeout, which counts
// from its last line; one that goes silent is ended then. The timeout counts
// from the child's start too, through wine's start-up, which a busy machine
// stretches (to about 8 s with the load average at 19): 20 s leaves room for that,
// and for the lines 4 s apart to come late.
TEST(ChildProcesses, TheTimeoutCountsFromTheChildsLastLine) {
  const ValidationPlatform platform = windowsValidationPlatform();
  const ChildRun printing = platform.runChild({"--print-lines", "6", "4"}, 20);
  EXPECT_TRUE(printing.completed) << printing.ending;
  EXPECT_EQ("line 1\nline 2\nline 3\nline 4\nline 5\nline 6\n", printing.output);
  const ChildRun silent = platform.runChild({"--print-lines", "1", "60"}, 20);
  EXPECT_FALSE(silent.completed);
  EXPECT_EQ("timed out after 20 s", silent.ending);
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
