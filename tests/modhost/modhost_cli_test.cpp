#include "modhost/modhost_cli.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "modhost/wav_file.h"
#include "tests/support/library_under_test.h"
#include "tests/modhost/test_files.h"
#include "tests/support/golden_render.h"
#include "vowel_filter/formant_filter_bank.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

CliRun modhost(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  Console console{in, out, err, false};
  const int code = runModhost(args, console, openLibraryUnderTest);
  return {code, out.str(), err.str()};
}

// A folder of the test's own under the test files, emptied.
std::string outputFolder() {
  const std::string folder =
      testFile(std::string("out_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder + "/";
}

std::vector<float> samplesOf(const std::string& bytes, WavFormat* format = nullptr) {
  std::istringstream in(bytes);
  WavReader reader(in, "read back");
  if (format) *format = reader.format();
  std::vector<float> samples(static_cast<std::size_t>(reader.frameCount()) * reader.format().channels);
  reader.read(samples.data(), static_cast<std::int32_t>(reader.frameCount()));
  return samples;
}

// `text` with each run of digits written as #.
std::string numbersMasked(const std::string& text) {
  std::string masked;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!digit) masked += text[i];
    else if (i == 0 || !std::isdigit(static_cast<unsigned char>(text[i - 1]))) masked += '#';
  }
  return masked;
}

std::string floatWav(const std::vector<float>& samples) {
  std::ostringstream out;
  WavFormat format;
  format.encoding = SampleEncoding::Float;
  format.bitsPerSample = 32;
  WavWriter writer(out, format, "input");
  writer.write(samples.data(), static_cast<std::int32_t>(samples.size()));
  writer.finish();
  return out.str();
}

TEST(ModhostInfo, ShowsTheTextsTheInterfaceVersionAndThePinTable) {
  const CliRun run = modhost({"info", moduleUnderTest});
  EXPECT_EQ(0, run.code) << run.err;
  const std::string about = "This module developed by Teskar\\n\\n";
  const auto aboutAt = run.out.find(about);
  ASSERT_NE(std::string::npos, aboutAt);
  const std::string expectedStart = "name:              Nolvar_Vowel_Filter\n"
                                    "identifier:        Nolvar_Vowel_Filter\n"
                                    "about:             ";
  EXPECT_EQ(expectedStart, run.out.substr(0, aboutAt));
  const std::string expectedEnd =
      "\ninterface version: 2230\n"
      "\n"
      "pin  name  direction type    default entries\n"
      "0    In    in        audio   0\n"
      "1    Gain  in        audio   0\n"
      "2    Vowel in        list    0       0=Off 1=A 2=AE 3=E 4=EE 5=ER 6=I 7=O 8=OO 9=U 10=UH\n"
      "3    Out   out       audio\n";
  const auto end = run.out.find("\ninterface version");
  ASSERT_NE(std::string::npos, end);
  EXPECT_EQ(expectedEnd, run.out.substr(end));
  EXPECT_EQ(end, run.out.find('\n', aboutAt)); // the about text's line breaks are shown as \n
  EXPECT_EQ("", run.err);
}

TEST(ModhostInfo, JsonCarriesTheSameFacts) {
  const CliRun run = modhost({"info", moduleUnderTest, "--json"});
  EXPECT_EQ(0, run.code) << run.err;
  const auto document = nlohmann::json::parse(run.out);
  EXPECT_EQ("Nolvar_Vowel_Filter", document["name"]);
  EXPECT_EQ(2230, document["interfaceVersion"]);
  EXPECT_EQ(0u, document["about"].get<std::string>().find("This module developed by Teskar\n\n"));
  ASSERT_EQ(4u, document["pins"].size());
  const auto& vowel = document["pins"][2];
  EXPECT_EQ(2, vowel["index"]);
  EXPECT_EQ("Vowel", vowel["name"]);
  EXPECT_EQ("in", vowel["direction"]);
  EXPECT_EQ("list", vowel["datatype"]);
  EXPECT_EQ("0", vowel["default"]);
  EXPECT_EQ(11u, vowel["entries"].size());
  EXPECT_EQ("UH", vowel["entries"][10]);
  EXPECT_EQ("out", document["pins"][3]["direction"]);
}

TEST(ModhostHelp, ListsTheCommandsOptionsAndExitCodes) {
  const CliRun top = modhost({"--help"});
  EXPECT_EQ(0, top.code);
  for (const char* text : {"info", "process", "validate", "Exit codes:", "8  the output exists",
                           "10 validate: the module failed a test"})
    EXPECT_NE(std::string::npos, top.out.find(text)) << text;
  const CliRun process = modhost({"process", "--help"});
  EXPECT_EQ(0, process.code);
  for (const char* text : {"--block-size", "--pin", "--automation", "--float", "--no-sleep", "--overwrite", "-q"})
    EXPECT_NE(std::string::npos, process.out.find(text)) << text;
  const CliRun validate = modhost({"validate", "--help"});
  EXPECT_EQ(0, validate.code);
  for (const char* text : {"--strictness", "--seed", "--timeout", "--only", "--skip", "--json"})
    EXPECT_NE(std::string::npos, validate.out.find(text)) << text;
  EXPECT_EQ(std::string::npos, validate.out.find("--child")) << "the child's flag is the validator's own";
}

TEST(ModhostVersion, PrintsOneLineAndExitsWithoutASubcommand) {
  const CliRun run = modhost({"--version"});
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ(std::string("modhost ") + PROJECT_VERSION + "\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ("modhost #.#.#\n", numbersMasked(run.out)) << "semantic versioning";
  EXPECT_NE(std::string::npos, modhost({"--help"}).out.find("--version"));
}

TEST(ModhostProcess, EveryFormatRoundTripsThroughTheBypassedModule) {
  const std::string folder = outputFolder();
  std::vector<std::string> names;
  for (const SoxFile& file : soxFiles) names.push_back(file.name);
  names.push_back("s16_3ch");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string in = testFile(name + ".wav");
    const CliRun same = modhost({"process", moduleUnderTest, in, folder + name + ".wav", "--pin", "Vowel=Off", "-q"});
    const CliRun floats = modhost({"process", moduleUnderTest, in, folder + name + "_float.wav", "--float", "-q"});
    ASSERT_EQ(0, same.code) << same.err;
    ASSERT_EQ(0, floats.code) << floats.err;
    const std::string input = readBytes(in);
    const std::string output = readBytes(folder + name + ".wav");
    if (name.rfind("s32", 0) != 0) { // 32-bit PCM rounds to float precision
      EXPECT_EQ(input, output);
    }
    const auto inputSamples = bitsOf(samplesOf(input));
    EXPECT_EQ(inputSamples, bitsOf(samplesOf(output)));
    WavFormat format;
    EXPECT_EQ(inputSamples, bitsOf(samplesOf(readBytes(folder + name + "_float.wav"), &format)));
    EXPECT_EQ(SampleEncoding::Float, format.encoding);
    EXPECT_EQ(32, format.bitsPerSample);
  }
}

TEST(ModhostProcess, ReadsStandardInputAndWritesStandardOutput) {
  const std::string input = readBytes(testFile("s24_2ch.wav"));
  const CliRun run = modhost({"process", moduleUnderTest, "-", "-"}, input);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ(input, run.out); // the default Vowel is Off: a bit-exact copy
  const std::string start = "modhost: 2205 frames at 44100 Hz, 2 channels, block size 1024: ";
  EXPECT_EQ(start, run.err.substr(0, start.size()));
  EXPECT_NE(std::string::npos, run.err.find(" sleep requests, 0 clipped, 0 non-finite, "));
  EXPECT_EQ("modhost: # frames at # Hz, # channels, block size #: # calls, # status requests, "
            "# sleep requests, # clipped, # non-finite, #.# s\n",
            numbersMasked(run.err));
  EXPECT_EQ("", modhost({"process", moduleUnderTest, "-", "-", "-q"}, input).err);
}

TEST(ModhostProcess, AutomationChangesLandOnTheirSamples) {
  const std::string folder = outputFolder();
  const std::vector<float> in = makeSignal(TestSignal::Noise, 5000);
  writeBytes(folder + "noise.wav", floatWav(in));
  writeBytes(folder + "steps.json", R"([
    {"at": "10ms", "pin": "Vowel", "value": "A"},
    {"at": 1500, "pin": "Gain", "value": 0.05},
    {"at": 3001, "pin": "Gain", "value": "1"}
  ])");
  const CliRun run = modhost({"process", moduleUnderTest, folder + "noise.wav", folder + "out.wav", "--automation",
                           folder + "steps.json", "--block-size", "256", "-q"});
  ASSERT_EQ(0, run.code) << run.err;

  // Bypassed until sample 441, where the Vowel tunes the bank afresh; copied
  // while the Gain is below a tenth; the bank resumes where it stopped.
  std::vector<float> expected(in.begin(), in.end());
  FormantFilterBank bank;
  bank.tune(1, 44100.0f);
  for (std::size_t i = 441; i < 1500; ++i) expected[i] = bank.mixSample(in[i]);
  for (std::size_t i = 3001; i < in.size(); ++i) expected[i] = bank.mixSample(in[i]);
  EXPECT_EQ(bitsOf(expected), bitsOf(samplesOf(readBytes(folder + "out.wav"))));
}

TEST(ModhostProcess, ReplacesAnExistingOutputOnlyWhenToldTo) {
  const std::string folder = outputFolder();
  const std::string out = folder + "out.wav";
  writeBytes(out, "precious");
  const std::string in = testFile("s16_1ch.wav");
  const CliRun refused = modhost({"process", moduleUnderTest, in, out});
  EXPECT_EQ(8, refused.code);
  EXPECT_EQ("modhost: " + out + " exists; --overwrite replaces it\n", refused.err);
  EXPECT_EQ("precious", readBytes(out));
  const CliRun replaced = modhost({"process", moduleUnderTest, in, out, "--overwrite", "-q"});
  EXPECT_EQ(0, replaced.code) << replaced.err;
  EXPECT_EQ(readBytes(in), readBytes(out));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ModhostProcess, EveryBadInputGetsItsMessageAndExitCodeAndWritesNothing) {
  const std::string folder = outputFolder();
  const std::string s16 = readBytes(testFile("s16_1ch.wav"));
  writeBytes(folder + "truncated.wav", s16.substr(0, s16.size() - 100));
  writeBytes(folder + "text.wav", "not audio at all, only words");
  writeBytes(folder + "broken.json", "[{\"at\": 0,");
  writeBytes(folder + "late.json", R"([{"at": "later", "pin": "Vowel", "value": "A"}])");
  writeBytes(folder + "typo.json", R"([{"at": 10, "pin": "Vowl", "value": "A"}])");
  const std::string in = testFile("s16_1ch.wav");
  const std::string out = folder + "out.wav";
  const std::string m = moduleUnderTest;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message; // the start of the error stream
  } cases[] = {
      {{}, 2, "modhost: A subcommand is required"},
      {{"play", m}, 2, "modhost: A subcommand is required"},
      {{"process", m, in}, 2, "modhost: OUT is required"},
      {{"process", m, in, out, "--loud"}, 2, "modhost: The following argument was not expected: --loud"},
      {{"process", m, in, out, "--block-size", "0"}, 2, "modhost: --block-size: Value 0 not in range"},
      {{"process", m, in, out, "--block-size", "many"}, 2, "modhost: --block-size"},
      {{"process", m, in, out, "--pin", "Vowel"}, 2, "modhost: --pin takes NAME=VALUE, not \"Vowel\""},
      {{"process", "missing.dll", in, out}, 3, "modhost: missing.dll: no such file"},
      {{"process", "/no/such/module.dll", in, out}, 3, "modhost: /no/such/module.dll: no such file"},
      {{"process", m, folder + "absent.wav", out}, 5, "modhost: " + folder + "absent.wav: no such file"},
      {{"process", m, folder + "text.wav", out}, 5, "modhost: " + folder + "text.wav: not a WAV file"},
      {{"process", m, folder + "truncated.wav", out}, 5,
       "modhost: " + folder + "truncated.wav: truncated: the data chunk ends 100 bytes early"},
      {{"process", m, testFile("u8_1ch.wav"), out}, 5, "modhost: " + testFile("u8_1ch.wav") + ": unsupported 8-bit PCM"},
      {{"process", m, in, out, "--pin", "Vowl=O"}, 6, "modhost: unknown pin \"Vowl\"; the module's pins are In, Gain, Vowel, Out"},
      {{"process", m, in, out, "--pin", "Vowel=Z"}, 6, "modhost: pin Vowel has no entry \"Z\""},
      {{"process", m, in, out, "--pin", "Gain=loud"}, 6, "modhost: pin Gain takes a number, not \"loud\""},
      {{"process", m, in, out, "--pin", "Out=1"}, 6, "modhost: pin Out is an output"},
      {{"process", m, in, out, "--pin", "In=1", "--pin", "Gain=1"}, 6,
       "modhost: every audio input is set by --pin or automation"},
      {{"process", m, in, out, "--automation", folder + "none.json"}, 7, "modhost: " + folder + "none.json: cannot be read"},
      {{"process", m, in, out, "--automation", folder + "broken.json"}, 7,
       "modhost: " + folder + "broken.json: not valid JSON: parse error at line 1, column 11"},
      {{"process", m, in, out, "--automation", folder + "late.json"}, 7,
       "modhost: " + folder + "late.json: entry 1: \"at\" must be a sample index or a time such as \"2.5s\""},
      {{"process", m, in, out, "--automation", folder + "typo.json"}, 6,
       "modhost: " + folder + "typo.json: entry 1: unknown pin \"Vowl\""},
      {{"process", m, in, folder + "no/such/folder/out.wav"}, 9, "modhost: " + folder + "no/such/folder/out.wav: cannot be written"},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    SCOPED_TRACE(command);
    const CliRun run = modhost(c.args);
    EXPECT_EQ(c.code, run.code);
    EXPECT_EQ(0u, run.err.find(c.message)) << run.err;
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(fs::exists(out));
  }
  // Only what the test wrote: no output and no partial file.
  EXPECT_EQ(5, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ModhostProcess, ATruncatedStandardInputWritesNothingToStandardOutput) {
  const std::string s16 = readBytes(testFile("s16_2ch.wav"));
  const CliRun run = modhost({"process", moduleUnderTest, "-", "-"}, s16.substr(0, s16.size() - 1000));
  EXPECT_EQ(5, run.code);
  EXPECT_EQ("modhost: standard input: truncated: the data chunk ends 1000 bytes early\n", run.err);
  EXPECT_EQ("", run.out);
}

} // namespace
