// modhost's loader on Windows, through the command line: the libraries it must
// refuse, each with its message and exit code; the render that the
// modhost_matches_library test compares with modhost.exe's own; and
// modhost.exe with a standard output that may only append.

#include <gtest/gtest.h>

#include <windows.h>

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

// modhost.exe with standard output handed over as a handle that may only
// append (FILE_APPEND_DATA without FILE_WRITE_DATA), to an empty file: every
// write goes to the end, so the header keeps the length open, as sox writes
// it to a pipe.
TEST(ModhostExecutable, StandardOutputThatMayOnlyAppendKeepsTheOpenLength) {
  const std::string out = testFile("append_only.wav");
  DeleteFileA(out.c_str());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE file = CreateFileA(out.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::string command = "modhost.exe process vowel_filter.dll " + testFile("s16_1ch_to_file.wav") + " - -q";
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessA("modhost.exe", command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(file);
  ASSERT_TRUE(started);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(0u, code);
  EXPECT_EQ(readBytes(testFile("s16_1ch_to_pipe.wav")), readBytes(out));
}

} // namespace
