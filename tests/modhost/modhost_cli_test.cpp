#include "modhost/modhost_cli.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "modhost/wav_file.h"
#include "tests/support/library_under_test.h"
#include "tests/modhost/test_files.h"
#include "tests/support/golden_render.h"
#include "dsp/formant_filter_bank.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int code;
  std::string out;
  std::string err;
};

// Standard output is a file unless `outIsFile` says it is a pipe.
CliRun modhost(const std::vector<std::string>& args, const std::string& input = "", bool outIsFile = true) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Console console{in, out, err, false, outIsFile};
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

// `text` with the digits after `marker` masked as numbersMasked masks them.
std::string numbersMaskedAfter(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  if (at == std::string::npos) return text;
  return text.substr(0, at + marker.size()) + numbersMasked(text.substr(at + marker.size()));
}

std::string floatWav(const std::vector<float>& samples) {
  std::ostringstream out;
  WavFormat format;
  format.encoding = SampleEncoding::Float;
  format.bitsPerSample = 32;
  WavWriter writer(out, format, "input", true);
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
  EXPECT_EQ("Nolvar_Vowel_Filter", document.at("name"));
  EXPECT_EQ(2230, document.at("interfaceVersion"));
  EXPECT_EQ(0u, document.at("about").get<std::string>().find("This module developed by Teskar\n\n"));
  ASSERT_EQ(4u, document.at("pins").size());
  const auto& vowel = document.at("pins").at(2);
  EXPECT_EQ(2, vowel.at("index"));
  EXPECT_EQ("Vowel", vowel.at("name"));
  EXPECT_EQ("in", vowel.at("direction"));
  EXPECT_EQ("list", vowel.at("datatype"));
  EXPECT_EQ("0", vowel.at("default"));
  EXPECT_EQ(11u, vowel.at("entries").size());
  EXPECT_EQ("UH", vowel.at("entries").at(10));
  EXPECT_EQ("out", document.at("pins").at(3).at("direction"));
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

// Each change lands on its own sample, in a block's middle or on its first
// sample past the first block. Bypassed until the Vowel is set, where the bank
// is tuned afresh; copied while the Gain is below a tenth; the bank resumes
// where it stopped.
TEST(ModhostProcess, AutomationChangesLandOnTheirSamples) {
  struct Case {
    const char* steps;
    std::size_t vowelAt, quietFrom, loudFrom;
    std::int32_t length;
  };
  const Case cases[] = {
      {R"([{"at": "10ms", "pin": "Vowel", "value": "A"},
           {"at": 1500, "pin": "Gain", "value": 0.05},
           {"at": 3001, "pin": "Gain", "value": "1"}])",
       441, 1500, 3001, 5000},
      {R"([{"at": 512, "pin": "Vowel", "value": "A"},
           {"at": 768, "pin": "Gain", "value": 0.05},
           {"at": 1280, "pin": "Gain", "value": 1}])",
       512, 768, 1280, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    const std::string folder = outputFolder();
    const std::vector<float> in = makeSignal(TestSignal::Noise, c.length);
    writeBytes(folder + "noise.wav", floatWav(in));
    writeBytes(folder + "steps.json", c.steps);
    const CliRun run = modhost({"process", moduleUnderTest, folder + "noise.wav", folder + "out.wav",
                                "--automation", folder + "steps.json", "--block-size", "256", "-q"});
    ASSERT_EQ(0, run.code) << run.err;
    std::vector<float> expected(in.begin(), in.end());
    FormantFilterBank bank;
    bank.tune(1, 44100.0f);
    for (std::size_t i = c.vowelAt; i < c.quietFrom; ++i) expected[i] = bank.mixSample(in[i]);
    for (std::size_t i = c.loudFrom; i < in.size(); ++i) expected[i] = bank.mixSample(in[i]);
    EXPECT_EQ(bitsOf(expected), bitsOf(samplesOf(readBytes(folder + "out.wav"))));
  }
}

// A render takes at most 64 channels, a module instance each: a header that
// declares more is refused before any instance is made, samples or none.
TEST(ModhostProcess, AtMost64ChannelsAreRendered) {
  const auto wavOf = [](std::uint16_t channels, std::int32_t frames) { // 16-bit PCM
    std::ostringstream out;
    WavFormat format;
    format.channels = channels;
    const std::vector<float> samples = makeSignal(TestSignal::Noise, frames * channels);
    WavWriter writer(out, format, "input", true);
    writer.write(samples.data(), frames);
    writer.finish();
    return out.str();
  };
  const std::string most = wavOf(64, 300);
  const CliRun rendered = modhost({"process", moduleUnderTest, "-", "-", "-q"}, most);
  EXPECT_EQ(0, rendered.code) << rendered.err;
  EXPECT_EQ(most, rendered.out); // Vowel Off: a copy
  for (const std::uint16_t channels : {65, 32767}) {
    const CliRun refused = modhost({"process", moduleUnderTest, "-", "-", "-q"}, wavOf(channels, 0));
    EXPECT_EQ(5, refused.code);
    EXPECT_EQ("modhost: standard input: " + std::to_string(channels) +
                  " channels; modhost renders at most 64, with a module instance each\n",
              refused.err);
    EXPECT_EQ("", refused.out);
  }
}

TEST(ModhostProcess, AChangeAfterTheInputsEndIsNamedInAWarning) {
  const std::string folder = outputFolder();
  writeBytes(folder + "steps.json", R"([
    {"at": 100, "pin": "Vowel", "value": "A"},
    {"at": 2205, "pin": "Vowel", "value": "O"},
    {"at": "1s", "pin": "Gain", "value": 1}
  ])");
  const CliRun run = modhost({"process", moduleUnderTest, testFile("s16_1ch.wav"), folder + "out.wav",
                              "--automation", folder + "steps.json", "-q"});
  EXPECT_EQ(0, run.code);
  const std::string steps = folder + "steps.json";
  EXPECT_EQ("modhost: warning: " + steps + ": entry 2 (sample 2205) comes after the input's end (2205 frames) "
            "and was not applied\n"
            "modhost: warning: " + steps + ": entry 3 (sample 44100) comes after the input's end (2205 frames) "
            "and was not applied\n",
            run.err);
}

TEST(ModhostProcess, AFileFedToAnotherPinThanTheUsualOneIsNamedInAWarning) {
  const std::string folder = outputFolder();
  writeBytes(folder + "steps.json", R"([{"at": 0, "pin": "In", "value": 0.5}])");
  const std::string in = testFile("s16_1ch.wav");
  const CliRun byPin = modhost({"process", moduleUnderTest, in, folder + "pin.wav", "--pin", "In=0.5", "-q"});
  EXPECT_EQ(0, byPin.code);
  EXPECT_EQ("modhost: warning: --pin sets In, so the input file feeds Gain\n", byPin.err);
  const CliRun byAutomation = modhost({"process", moduleUnderTest, in, folder + "automation.wav", "--automation",
                                       folder + "steps.json", "-q"});
  EXPECT_EQ(0, byAutomation.code);
  EXPECT_EQ("modhost: warning: the automation sets In, so the input file feeds Gain\n", byAutomation.err);
  EXPECT_EQ("", modhost({"process", moduleUnderTest, in, folder + "gain.wav", "--pin", "Gain=1", "-q"}).err);
}

TEST(ModhostProcess, TheSummarySaysOneThingInTheSingular) {
  const std::string one = floatWav({0.0f});
  EXPECT_EQ("modhost: 1 frame at 44100 Hz, 1 channel, block size 1024: 1 call, 1 status request, "
            "0 sleep requests, 0 clipped, 0 non-finite, #.# s\n",
            numbersMaskedAfter(modhost({"process", moduleUnderTest, "-", "-", "--pin", "Vowel=A"}, one).err, "non-finite, "));
  const CliRun two = modhost({"process", moduleUnderTest, "-", "-", "--block-size", "1"}, floatWav({0.5f, 0.25f}));
  EXPECT_EQ(0u, two.err.find("modhost: 2 frames at 44100 Hz, 1 channel, block size 1: 3 calls, 2 status requests, "
                             "0 sleep requests, "))
      << two.err;
}

// Names as long as the system takes: the partial file beside the output fits
// wherever the output fits.
TEST(ModhostProcess, AnOutputNameAsLongAsTheSystemTakesIsWritten) {
  const std::string folder = outputFolder();
  const std::string out = folder + std::string(251, 'n') + ".wav"; // 255 bytes: the most a name may have here
  const CliRun run = modhost({"process", moduleUnderTest, testFile("s16_1ch.wav"), out, "-q"});
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ(readBytes(testFile("s16_1ch.wav")), readBytes(out));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A stream buffer that keeps each write it is given apart.
class WriteRecorder : public std::streambuf {
public:
  std::vector<std::string> writes;

protected:
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    writes.emplace_back(text, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    writes.emplace_back(1, traits_type::to_char_type(c));
    return c;
  }
};

// Standard input that gives its bytes 4096 at a time, 25 ms apart, as a slow pipe does.
class SlowInput : public std::streambuf {
public:
  explicit SlowInput(std::string bytes) : bytes(std::move(bytes)) {}

protected:
  int_type underflow() override {
    if (position >= bytes.size()) return traits_type::eof();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    char* start = &bytes[position];
    const std::size_t count = std::min<std::size_t>(4096, bytes.size() - position);
    setg(start, start, start + count);
    position += count;
    return traits_type::to_int_type(*start);
  }

private:
  std::string bytes;
  std::size_t position = 0;
};

TEST(ModhostProcess, TheProgressLineIsDrawnInOneWriteAtMostFourTimesASecond) {
  SlowInput slow(floatWav(makeSignal(TestSignal::Noise, 66150))); // 1.5 s, given in about 1.6 s
  std::istream in(&slow);
  std::ostringstream out;
  WriteRecorder recorder;
  std::ostream err(&recorder);
  Console console{in, out, err, true, false};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, runModhost({"process", moduleUnderTest, "-", "-", "--block-size", "256"}, console, openLibraryUnderTest));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int updates = 0;
  for (const std::string& write : recorder.writes) {
    if (write.find('\r') == std::string::npos) continue;
    if (numbersMasked(write) == "\rmodhost: # of # frames (#%)" && write.find(" of 66150 ") != std::string::npos)
      ++updates;
    else EXPECT_EQ("\r" + std::string(60, ' ') + "\r", write); // the line cleared at the end
  }
  EXPECT_GE(updates, 2);
  EXPECT_LE(updates, 1 + static_cast<int>(seconds * 4)) << seconds << " s";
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
  writeBytes(folder + "huge.json", R"([{"at": 0, "pin": "Vowel", "value": "A"}, {"at": 1984e444, "pin": "Vowel", "value": "O"}])");
  writeBytes(folder + "wraps.json", R"([{"at": 18446744073709551615, "pin": "Vowel", "value": "A"}])");
  const std::string in = testFile("s16_1ch.wav");
  const std::string out = folder + "out.wav";
  const std::string m = moduleUnderTest;
  const struct {
    std::vector<std::string> args;
    int code;
    std::string message; // the start of the error stream
  } cases[] = {
      {{}, 2, "modhost: A subcommand is required"},
      {{"play", m}, 2, "modhost: unknown command \"play\"; the commands are info, process and validate\n"},
      {{"frob"}, 2, "modhost: unknown command \"frob\""},
      {{"process"}, 2, "modhost: MODULE, IN and OUT are required\n"},
      {{"process", m}, 2, "modhost: IN and OUT are required\n"},
      {{"process", m, in}, 2, "modhost: OUT is required\n"},
      {{"info"}, 2, "modhost: MODULE is required\n"},
      {{"validate"}, 2, "modhost: MODULE is required\n"},
      {{"validate", m, "--seed", "-1"}, 2, "modhost: --seed: takes a whole number from 0 to 2^64 - 1, not -1\n"},
      {{"validate", m, "--seed", "18446744073709551616"}, 2, "modhost: --seed: takes a whole number"},
      {{"validate", m, "--seed", "99999999999999999999999"}, 2, "modhost: --seed: takes a whole number"},
      {{"validate", m, "--seed", "0x10"}, 2, "modhost: --seed: takes a whole number"},
      {{"validate", m, "--timeout", "0"}, 2, "modhost: --timeout: takes seconds above 0, up to 86400 (a day), not 0\n"},
      {{"validate", m, "--timeout", "86401"}, 2, "modhost: --timeout: takes seconds above 0"},
      {{"validate", m, "--timeout", "nan"}, 2, "modhost: --timeout: takes seconds above 0"},
      {{"validate", m, "--only", "Grid", "--skip", "grid"}, 2, "modhost: --only and --skip leave no test to run\n"},
      {{"validate", m, "--only", "Gird"}, 2, "modhost: no test is named \"Gird\""},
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
       "modhost: every audio input is set by --pin or automation; leave one free for the input file, which "
       "feeds In when In is free\n"},
      {{"process", m, in, out, "--automation", folder + "none.json"}, 7, "modhost: " + folder + "none.json: cannot be read"},
      {{"process", m, in, out, "--automation", folder + "broken.json"}, 7,
       "modhost: " + folder + "broken.json: not valid JSON: parse error at line 1, column 11"},
      {{"process", m, in, out, "--automation", folder + "late.json"}, 7,
       "modhost: " + folder + "late.json: entry 1: \"at\" must be a sample index or a time such as \"2.5s\""},
      {{"process", m, in, out, "--automation", folder + "typo.json"}, 6,
       "modhost: " + folder + "typo.json: entry 1: unknown pin \"Vowl\""},
      {{"process", m, in, folder + "no/such/folder/out.wav"}, 9, "modhost: " + folder + "no/such/folder/out.wav: cannot be written"},
      {{"process", m, in, folder + "out.flac"}, 9,
       "modhost: " + folder + "out.flac: modhost writes WAV files only; name the output .wav\n"},
      {{"process", m, in, folder + "out.mp3"}, 9, "modhost: " + folder + "out.mp3: modhost writes WAV files only"},
      {{"process", m, in, folder + "out"}, 9, "modhost: " + folder + "out: modhost writes WAV files only"},
      {{"process", m, in, folder + std::string(300, 'o') + ".wav"}, 9, "modhost: " + folder + std::string(300, 'o') + ".wav: cannot be written"},
      {{"process", m, folder + std::string(300, 'i') + ".wav", out}, 5, "modhost: " + folder + std::string(300, 'i') + ".wav: "},
      {{"process", m, in, out, "--automation", folder + "huge.json"}, 7,
       "modhost: " + folder + "huge.json: entry 2: a number too large to read\n"},
      {{"process", m, in, out, "--automation", folder + "wraps.json"}, 7,
       "modhost: " + folder + "wraps.json: entry 1: \"at\" is too late\n"},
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
  EXPECT_EQ(7, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Standard output takes the render as it goes: a failure part way leaves what
// was rendered there, under a header that leaves the length open, and the
// exit code says the run failed.
TEST(ModhostProcess, ATruncatedStandardInputFailsAfterWhatWasRendered) {
  const std::string s16 = readBytes(testFile("s16_2ch.wav"));
  const CliRun run = modhost({"process", moduleUnderTest, "-", "-"}, s16.substr(0, s16.size() - 1000));
  EXPECT_EQ(5, run.code);
  EXPECT_EQ("modhost: standard input: truncated: the data chunk ends 1000 bytes early\n", run.err);
  std::istringstream out(run.out);
  WavReader reader(out, "standard output");
  EXPECT_EQ(-1, reader.frameCount());
  std::vector<float> samples(2 * 2205);
  EXPECT_EQ(1024, reader.read(samples.data(), 2205)); // the first block
  samples.resize(2 * 1024);
  std::vector<float> input = samplesOf(s16);
  input.resize(2 * 1024);
  EXPECT_EQ(bitsOf(input), bitsOf(samples));
}

// Where standard output cannot seek (a pipe), its header is the one sox
// writes to a pipe; where it can (a file), the header gets the real sizes.
TEST(ModhostProcess, StandardOutputGetsTheHeaderSoxWritesThere) {
  for (const char* format : {"s16_1ch", "s24_1ch", "f32_3ch"}) {
    SCOPED_TRACE(format);
    const std::string toPipe = readBytes(testFile(std::string(format) + "_to_pipe.wav"));
    const std::string toFile = readBytes(testFile(std::string(format) + "_to_file.wav"));
    EXPECT_EQ(toPipe, modhost({"process", moduleUnderTest, "-", "-", "-q"}, toFile, false).out);
    EXPECT_EQ(toFile, modhost({"process", moduleUnderTest, "-", "-", "-q"}, toPipe, true).out);
  }
}

// Standard output as a POSIX shell's >> hands it over: a descriptor opened
// for appending, at the start of the file, which each write moves to the end.
class AppendingDescriptor : public std::streambuf {
public:
  explicit AppendingDescriptor(const std::string& path) : descriptor(::open(path.c_str(), O_WRONLY | O_APPEND | binary)) {}
  ~AppendingDescriptor() override { ::close(descriptor); }

protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    return ::write(descriptor, bytes, static_cast<unsigned>(count));
  }
  int_type overflow(int_type c) override {
    const char byte = traits_type::to_char_type(c);
    return ::write(descriptor, &byte, 1) == 1 ? c : traits_type::eof();
  }
  pos_type seekoff(off_type offset, std::ios::seekdir from, std::ios::openmode) override {
    return ::lseek(descriptor, offset, from == std::ios::beg ? SEEK_SET : from == std::ios::cur ? SEEK_CUR : SEEK_END);
  }
  pos_type seekpos(pos_type position, std::ios::openmode mode) override {
    return seekoff(off_type(position), std::ios::beg, mode);
  }

private:
#ifdef O_BINARY
  static constexpr int binary = O_BINARY; // bytes as they are, on Windows
#else
  static constexpr int binary = 0;
#endif
  int descriptor;
};

// Standard output redirected into a file, empty or holding bytes already:
// modhost writes after them and never over them. A file it may write anywhere
// (a redirection shared with earlier output, or cmd's >>) gets the real sizes
// in the header it wrote; one opened for appending (a POSIX shell's >>)
// keeps the header that leaves the length open, with the empty JUNK chunk of
// the write that told it was appending.
TEST(ModhostProcess, StandardOutputIntoAFileKeepsItsBytesAndGetsSizesOnlyWhereItCanSeek) {
  const std::string toFile = readBytes(testFile("s16_1ch_to_file.wav"));
  const std::string toPipe = readBytes(testFile("s16_1ch_to_pipe.wav"));
  const std::string appended = toPipe.substr(0, 12) + std::string("JUNK\0\0\0\0", 8) + toPipe.substr(12);
  const std::string args[] = {"process", moduleUnderTest, "-", "-", "-q"};
  for (const std::string earlier : {"", "the bytes the file held before modhost wrote its output\n"}) {
    SCOPED_TRACE(earlier.empty() ? "an empty file" : "a file with bytes");
    std::ostringstream err;
    {
      std::istringstream in(toFile);
      std::ostringstream shared(earlier, std::ios::ate);
      Console sharedConsole{in, shared, err, false, true};
      EXPECT_EQ(0, runModhost({std::begin(args), std::end(args)}, sharedConsole, openLibraryUnderTest)) << err.str();
      EXPECT_EQ(earlier + toFile, shared.str());
    }
    const std::string path = outputFolder() + "appended.wav";
    writeBytes(path, earlier);
    {
      std::istringstream in(toFile);
      AppendingDescriptor descriptor(path);
      std::ostream out(&descriptor);
      Console appendingConsole{in, out, err, false, true};
      EXPECT_EQ(0, runModhost({std::begin(args), std::end(args)}, appendingConsole, openLibraryUnderTest)) << err.str();
    }
    EXPECT_EQ(earlier + appended, readBytes(path));
  }
}

// A stream buffer that refuses every byte, as a full device does.
class FullDevice : public std::streambuf {
protected:
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(Modhost, EveryCommandFailsWhenStandardOutputCannotBeWritten) {
  const std::vector<std::vector<std::string>> commands = {
      {"info", moduleUnderTest},
      {"info", moduleUnderTest, "--json"},
      {"--help"},
      {"process", "--help"},
      {"validate", moduleUnderTest, "--strictness", "1", "--only", "Identity"},
      {"validate", moduleUnderTest, "--strictness", "1", "--only", "Identity", "--json"},
      {"process", moduleUnderTest, testFile("s16_1ch.wav"), "-", "-q"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args.back());
    std::istringstream in;
    FullDevice full;
    std::ostream out(&full);
    std::ostringstream err;
    Console console{in, out, err, false, false};
    EXPECT_EQ(9, runModhost(args, console, openLibraryUnderTest));
    EXPECT_NE(std::string::npos, err.str().find("modhost: standard output: cannot be written\n")) << err.str();
  }
}

TEST(ModhostValidate, AModuleThatCannotBeLoadedIsOneLineAndWithJsonADocument) {
  const CliRun plain = modhost({"validate", "missing.dll"});
  EXPECT_EQ(3, plain.code);
  EXPECT_EQ("", plain.out);
  EXPECT_EQ("modhost: missing.dll: no such file\n", plain.err);
  const CliRun json = modhost({"validate", "missing.dll", "--json"});
  EXPECT_EQ(3, json.code);
  EXPECT_EQ(plain.err, json.err);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ("missing.dll", document.at("module"));
  EXPECT_EQ("missing.dll: no such file", document.at("error"));
  const CliRun unknown = modhost({"validate", moduleUnderTest, "--only", "Gird", "--json"});
  EXPECT_EQ(2, unknown.code);
  EXPECT_NE(std::string::npos, nlohmann::json::parse(unknown.out).at("error").get<std::string>().find("Gird"));
}

TEST(ModhostValidate, TestNamesMatchInAnyCase) {
  const CliRun run = modhost({"validate", moduleUnderTest, "--strictness", "1", "--only", "IDENTITY", "--only",
                              "binary", "--skip", "bInArY"});
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("\npassed  Identity ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n1 passed, 0 failed\n")) << run.out;
}

TEST(ModhostValidate, HelpGivesTheExitCodeOfAFailedTest) {
  const CliRun help = modhost({"validate", "--help"});
  EXPECT_NE(std::string::npos, help.out.find("exit 10 when any fails")) << help.out;
}

} // namespace
