// modhost's loader on Windows, through the command line: the libraries it must
// refuse, each with its message and exit code; and the render that the
// modhost_matches_library test compares with modhost.exe's own.

#include <gtest/gtest.h>

#include <sstream>

#include "modhost/modhost_cli.h"
#include "host_kit/module_library.h"
#include "tests/modhost/test_files.h"

namespace {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun modhost(const std::vector<std::string>& args) {
  std::istringstream in;
  std::ostringstream out, err;
  Console console{in, out, err, false, true};
  const int code = runModhost(args, console, openModuleLibrary);
  return {code, out.str(), err.str()};
}

TEST(ModuleLibraryLoading, RefusesWhatIsNoModuleLibrary) {
  writeBytes(testFile("words.dll"), "These are words, not a DLL.");
  const struct {
    const char* library;
    int code;
    std::string message;
  } cases[] = {
      {"absent.dll", 3, "modhost: absent.dll: no such file\n"},
      {"host_test_files", 3, "modhost: host_test_files: no such file\n"},
      {"host_test_files/words.dll", 3, "modhost: host_test_files/words.dll: not a 32-bit Windows DLL\n"},
      {"not_a_module.dll", 4,
       "modhost: not_a_module.dll: not a module library (it does not export getModuleProperties and "
       "makeModule)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    const CliRun run = modhost({"info", c.library});
    EXPECT_EQ(c.code, run.code);
    EXPECT_EQ(c.message, run.err);
    EXPECT_EQ("", run.out);
  }
}

TEST(ModuleLibraryLoading, LoadsTheModuleByItsPath) {
  EXPECT_EQ(0, modhost({"info", "vowel_filter.dll"}).code);
  EXPECT_EQ(0, modhost({"info", ".\\vowel_filter.dll"}).code);
}

// The same command as the modhost_process test runs through modhost.exe,
// there with standard input and output.
TEST(ModhostExecutable, LibraryRenderForComparison) {
  const CliRun run = modhost({"process", "vowel_filter.dll", testFile("s24_2ch.wav"), testFile("library_render.wav"),
                           "--automation", testFile("vowel_steps.json"), "--block-size", "100", "--overwrite",
                           "-q"});
  EXPECT_EQ(0, run.code) << run.err;
}

} // namespace
