/*
 * Builds the command line with CLI11 and runs exactly one of three commands: info prints the
 * module's pin table as text or JSON, process renders a WAV stream through the module, and
 * validate is handed to runValidate. A HostFailure from any command is caught in runModhost,
 * printed as one line on the error stream and returned as its failure class. process checks the
 * output name, an existing output and the automation file before it loads the library, and writes
 * through a PartialFile that is committed only after the writer finishes. Every return goes
 * through withOutputFlushed.
 */
#include "modhost_cli.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "host_kit/failure.h"
#include "host_kit/names.h"
#include "modhost/automation.h"
#include "modhost/file_path.h"
#include "modhost/partial_file.h"
#include "modhost/pin_values.h"
#include "modhost/render.h"
#include "modhost/wav_file.h"
#include "validator/validate.h"

namespace fs = std::filesystem;

namespace {

// Printed as the footer of both modhost's help and process's help.
const char* const exitCodes = R"(Exit codes:
  0  done
  1  an unexpected internal error
  2  a malformed command line
  3  the module library is missing or is not a 32-bit Windows DLL
  4  the library does not offer a module of this interface, or the module cannot be used
  5  the input cannot be read: missing, not a WAV file, corrupt, truncated or unsupported
  6  an unknown pin or list entry, or a value its pin cannot take
  7  the automation file cannot be read or is malformed
  8  the output exists (--overwrite replaces it)
  9  the output cannot be written
  10 validate: the module failed a test
  130 interrupted (Ctrl-C, Ctrl-Break, the console closed) before the output file was complete; none is left)";

// Filled in by CLI11 from the info command's arguments.
struct InfoOptions {
  std::string module;
  bool json = false;
};

// Filled in by CLI11 from the process command's arguments; pins keeps each --pin's raw NAME=VALUE
// text in command-line order, and blockSize's 1024 is the default that help shows.
struct ProcessOptions {
  std::string module, in, out, automation;
  std::int32_t blockSize = 1024;
  std::vector<std::string> pins;
  bool floatOutput = false, noSleep = false, overwrite = false, quiet = false;
};

// A pin that is neither audio nor list shows its raw datatype number, such as "type 3".
std::string datatypeName(const PinInfo& pin) {
  if (pin.isAudio()) return "audio";
  if (pin.isList()) return "list";
  return "type " + std::to_string(pin.datatype);
}

// Out is checked first; a direction that is neither out nor input prints as its number.
std::string directionName(const PinInfo& pin) {
  if (pin.direction == static_cast<std::int32_t>(PinDirection::Out)) return "out";
  return pin.isInput() ? "in" : std::to_string(pin.direction);
}

// Turns each newline into the two characters backslash and n, so that a multi-line about text
// stays on the one "about:" line.
std::string escapedLines(const std::string& text) {
  std::string result;
  for (char c : text) result += c == '\n' ? std::string("\\n") : std::string(1, c);
  return result;
}

void printInfo(const ModuleDescription& module, std::ostream& out) {
  out << "name:              " << module.type.name << "\n"
      << "identifier:        " << module.type.identifier << "\n"
      << "about:             " << escapedLines(module.type.about) << "\n"
      << "interface version: " << module.type.interfaceVersion << "\n\n";
  // The widths start at the lengths of the headers "name" and "default", so the header row lines
  // up even when every pin's name or default is shorter.
  std::size_t nameWidth = 4, defaultWidth = 7;
  for (const PinInfo& pin : module.pins) {
    nameWidth = std::max(nameWidth, pin.name.size());
    defaultWidth = std::max(defaultWidth, pin.defaultText.size());
  }
  const auto row = [&](const std::string& index, const std::string& name, const std::string& direction,
                       const std::string& type, const std::string& defaultText,
                       const std::string& entries) {
    std::ostringstream line;
    // Every column is left-aligned and padded to its width; entries come last and are not padded.
    line << std::left << std::setw(4) << index << " " << std::setw(static_cast<int>(nameWidth)) << name
         << " " << std::setw(9) << direction << " " << std::setw(7) << type << " "
         << std::setw(static_cast<int>(defaultWidth)) << defaultText << " " << entries;
    std::string text = line.str();
    // The padding of empty trailing columns is cut off, so a pin without list entries has no
    // trailing spaces.
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << "\n";
  };
  row("pin", "name", "direction", "type", "default", "entries");
  for (const PinInfo& pin : module.pins) {
    std::string entries;
    // Entries are listed as index=name, separated by spaces, such as "0=A 1=O".
    for (std::size_t i = 0; i < pin.listEntries.size(); ++i)
      entries += (i ? " " : "") + std::to_string(i) + "=" + pin.listEntries[i];
    // A pin without a host index shows "-" in the pin column.
    row(pin.hostIndex >= 0 ? std::to_string(pin.hostIndex) : "-", pin.name, directionName(pin),
        datatypeName(pin), pin.defaultText, entries);
  }
}

// ordered_json keeps the keys in insertion order, so the JSON shows them in the same order as the
// text table.
void printInfoJson(const ModuleDescription& module, std::ostream& out) {
  nlohmann::ordered_json pins = nlohmann::ordered_json::array();
  for (const PinInfo& pin : module.pins)
    pins.push_back({{"index", pin.hostIndex >= 0 ? nlohmann::ordered_json(pin.hostIndex) : nullptr},
                    {"name", pin.name},
                    {"direction", directionName(pin)},
                    {"datatype", datatypeName(pin)},
                    {"default", pin.defaultText},
                    {"entries", pin.listEntries}});
  const nlohmann::ordered_json document = {{"name", module.type.name},
                                           {"identifier", module.type.identifier},
                                           {"about", module.type.about},
                                           {"interfaceVersion", module.type.interfaceVersion},
                                           {"pins", pins}};
  out << document.dump(2) << "\n";
}

// The module in the library at `path`, with the path in any failure's message.
ModuleDescription describeLibrary(const ModuleLibrary& library, const std::string& path) {
  try {
    return describeModule(library);
  } catch (const HostFailure& failure) {
    // Keeps the failure's class, which becomes the exit code, and puts the library's path in front
    // of its message.
    throw HostFailure(failure.failure, path + ": " + failure.what());
  }
}

int runInfo(const InfoOptions& options, Console& console, const OpenLibrary& open) {
  const ModuleDescription module = describeLibrary(open(options.module), options.module);
  if (options.json) printInfoJson(module, console.out);
  else printInfo(module, console.out);
  return 0;
}

std::string readAutomationFile(const std::string& path) {
  std::ifstream file(filePath(path), std::ios::binary);
  std::ostringstream text;
  // Opening failures and read failures end the same way; an empty file also fails here, because
  // inserting a buffer that yields no characters sets failbit on the string stream.
  if (!file || !(text << file.rdbuf()))
    throw HostFailure(Failure::Automation, path + ": cannot be read");
  return text.str();
}

std::vector<PinValue> readPinOptions(const std::vector<std::string>& options,
                                     const std::vector<PinInfo>& pins) {
  std::vector<PinValue> values;
  for (const std::string& option : options) {
    // The text is split at the first '=', so a value may itself contain '=', as in "Name=a=b"
    // giving the value "a=b".
    const auto equals = option.find('=');
    // Without '=', or with '=' as the first character (an empty name), the option is a usage error
    // rather than a pin failure.
    if (equals == std::string::npos || equals == 0)
      throw HostFailure(Failure::Usage, "--pin takes NAME=VALUE, not \"" + option + "\"");
    const std::string name = option.substr(0, equals);
    values.push_back(parsePinValue(pins, findPin(pins, name), option.substr(equals + 1)));
  }
  return values;
}

// `count` things, singular for one: "1 frame", "2 frames".
std::string counted(std::int64_t count, const std::string& thing) {
  // Zero also takes the plural, as in "0 frames".
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// The progress line: drawn over itself at most four times a second, each time
// in one write (every write to a console costs much under wine).
class Progress {
public:
  Progress(std::ostream& err, bool shown, std::int64_t total) : err(err), shown(shown), total(total) {}
  void update(std::int64_t frames) {
    const auto now = std::chrono::steady_clock::now();
    // last starts at the clock's epoch, so the first update always draws; after that, updates
    // closer together than 250 ms are skipped.
    if (!shown || now - last < std::chrono::milliseconds(250)) return;
    last = now;
    std::string line = "\rmodhost: " + std::to_string(frames);
    // With a known total the line reads, for example, "48000 of 96000 frames (50%)"; with a total
    // of 0 it shows only the count, since the percentage would divide by zero.
    if (total > 0) line += " of " + std::to_string(total) + " frames (" + std::to_string(frames * 100 / total) + "%)";
    else line += frames == 1 ? " frame" : " frames";
    err.write(line.data(), static_cast<std::streamsize>(line.size())).flush();
    drawn = true;
  }
  // Blanks 60 columns and returns the cursor, so a following message starts at the beginning of
  // the line; it does nothing if nothing was drawn.
  void clear() {
    if (!drawn) return;
    const std::string blank = "\r" + std::string(60, ' ') + "\r";
    err.write(blank.data(), static_cast<std::streamsize>(blank.size())).flush();
    drawn = false;
  }

private:
  std::ostream& err;
  bool shown;
  std::int64_t total;
  bool drawn = false;
  std::chrono::steady_clock::time_point last{};
};

bool hasWavExtension(const std::string& name) {
  // A name with no extension, such as "out", fails this test.
  return lowercase(filePath(name).extension().u8string()) == ".wav";
}

int runProcess(const ProcessOptions& options, Console& console, const OpenLibrary& open) {
  const auto started = std::chrono::steady_clock::now();
  const bool toStandardOutput = options.out == "-";
  // The output is checked before the module library is opened, so a wrong output name fails before
  // any module code runs.
  if (!toStandardOutput && !hasWavExtension(options.out))
    throw HostFailure(Failure::Output, options.out + ": modhost writes WAV files only; name the output .wav");
  std::error_code error;
  // This overload of exists reports errors through `error` instead of throwing, and answers false
  // on an error, so an output that cannot be examined is not treated as existing.
  if (!toStandardOutput && !options.overwrite && fs::exists(filePath(options.out), error))
    throw HostFailure(Failure::OutputExists, options.out + " exists; --overwrite replaces it");
  std::vector<AutomationEntry> automation;
  if (!options.automation.empty())
    automation = parseAutomation(readAutomationFile(options.automation), options.automation);

  const ModuleLibrary library = open(options.module);
  const std::vector<PinInfo> pins = describeLibrary(library, options.module).pins;

  std::ifstream inFile;
  const bool fromStandardInput = options.in == "-";
  if (!fromStandardInput) {
    // A name too long for the system is told apart from a missing file only through the error code
    // that exists left behind.
    if (!fs::exists(filePath(options.in), error))
      throw HostFailure(Failure::Input, options.in + (error == std::errc::filename_too_long ? ": the name is too long"
                                                                                            : ": no such file"));
    inFile.open(filePath(options.in), std::ios::binary);
    if (!inFile) throw HostFailure(Failure::Input, options.in + ": cannot be opened");
  }
  const std::string inName = fromStandardInput ? "standard input" : options.in;
  WavReader reader(fromStandardInput ? console.in : inFile, inName);
  const WavFormat inFormat = reader.format();
  if (inFormat.channels > maxChannels)
    throw HostFailure(Failure::Input, inName + ": " + counted(inFormat.channels, "channel") +
                                          "; modhost renders at most " + std::to_string(maxChannels) +
                                          ", with a module instance each");

  // Pin options are parsed only now, because their names and values are looked up in the pin table
  // that the library describes.
  const std::vector<PinValue> userValues = readPinOptions(options.pins, pins);
  const RenderPlan plan = planRender(
      pins, userValues, resolveAutomation(automation, pins, inFormat.sampleRate, options.automation),
      options.blockSize, !options.noSleep);
  const std::size_t usualInput = firstAudioInput(pins);
  // planRender can feed the input file into a pin other than the first audio input; the warning
  // names --pin when one of the user's values targets that first input, and otherwise blames the
  // automation.
  if (plan.inputPin != usualInput) {
    const bool byPin = std::any_of(userValues.begin(), userValues.end(),
                                   [&](const PinValue& value) { return value.pin == usualInput; });
    console.err << "modhost: warning: " << (byPin ? "--pin" : "the automation") << " sets "
                << pins[usualInput].name << ", so the input file feeds " << pins[plan.inputPin].name << "\n";
  }

  WavFormat outFormat = inFormat;
  // --float changes only the encoding and sample width; the channels and sample rate stay those of
  // the input.
  if (options.floatOutput) {
    outFormat.encoding = SampleEncoding::Float;
    outFormat.bitsPerSample = 32;
  }
  std::unique_ptr<PartialFile> partial;
  if (!toStandardOutput) partial = std::make_unique<PartialFile>(options.out);
  const std::string outName = toStandardOutput ? "standard output" : options.out;
  // A file output is always told that it may be rewritten for its header; standard output only
  // when the console reports it as a file that is not append-only.
  WavWriter writer(toStandardOutput ? console.out : partial->output(), outFormat, outName,
                   !toStandardOutput || console.outIsFile);

  // The progress line appears only on a terminal and without --quiet; its total is the input's
  // frame count, and a total of 0 leaves out the percentage.
  Progress progress(console.err, console.errIsTerminal && !options.quiet, reader.frameCount());
  RenderTotals totals;
  try {
    totals = render(
        library, plan, inFormat.channels, static_cast<float>(inFormat.sampleRate),
        [&](float* frames, std::int32_t count) { return reader.read(frames, count); },
        [&](const float* frames, std::int32_t count) { writer.write(frames, count); },
        [&](std::int64_t frames) { progress.update(frames); });
  } catch (...) {
    // The progress line is cleared before the error propagates, so the failure message printed by
    // runModhost starts on a clean line.
    progress.clear();
    throw;
  }
  progress.clear();
  // The writer finishes before the partial file is committed, so the file that gets its final name
  // is already complete.
  writer.finish();
  if (partial) partial->commit(options.overwrite);

  // An automation change at or after the last rendered frame never took effect; for a 48000-frame
  // input, a change at sample 48000 is reported.
  for (const PinChange& change : plan.changes)
    if (change.frame >= totals.frames)
      console.err << "modhost: warning: " << options.automation << ": entry " << change.entry << " (sample "
                  << change.frame << ") comes after the input's end (" << counted(totals.frames, "frame")
                  << ") and was not applied\n";

  if (!options.quiet) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    const HostedInstance::Counts& counts = totals.counts;
    // The summary goes to the error stream, so it stays out of the way when the WAV data goes to
    // standard output.
    console.err << "modhost: " << counted(totals.frames, "frame") << " at " << inFormat.sampleRate << " Hz, "
                << counted(inFormat.channels, "channel") << ", block size " << options.blockSize << ": "
                << counted(counts.calls, "call") << ", " << counted(counts.statusRequests, "status request")
                << ", " << counted(counts.sleepRequests, "sleep request") << ", " << writer.clippedSamples()
                << " clipped, " << writer.nonFiniteSamples() << " non-finite, " << std::fixed
                << std::setprecision(2) << wall.count() << " s\n";
  }
  return 0;
}

// --seed's value: a whole number that 64 bits hold, or none.
std::optional<std::uint64_t> parseSeed(const std::string& text) {
  // Only digits are accepted, because strtoull alone would also take a sign or leading spaces; 20
  // digits is the length of 2^64 - 1 (18446744073709551615).
  if (text.empty() || text.size() > 20 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  // A 20-digit value above 2^64 - 1, such as 18446744073709551616, sets ERANGE and is rejected.
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// The longest --timeout: a day (the child processes' waits are counted in
// 32-bit milliseconds).
constexpr double maxTimeout = 86400;

// `code`, once standard output has taken what the command wrote: a command
// that succeeded fails with Failure::Output when it could not.
int withOutputFlushed(int code, Console& console) {
  // flush returns the stream, which tests false when a write failed; a code that is already a
  // failure is kept as it is.
  if (console.out.flush() || code != 0) return code;
  console.err << "modhost: standard output: cannot be written\n";
  return static_cast<int>(Failure::Output);
}

} // namespace

int runModhost(const std::vector<std::string>& args, Console& console, const OpenLibrary& open,
               const ValidationPlatform& platform) {
  CLI::App app{"Loads a module library as a host does, shows what it offers and renders WAV "
               "files through its module.",
               "modhost"};
  // Exactly one command must be given; CLI11 reports a missing command as a RequiredError, which
  // is handled below.
  app.require_subcommand(1);
  app.set_version_flag("--version", "modhost " PROJECT_VERSION, "print modhost's version and exit");
  app.footer(exitCodes);
  app.allow_windows_style_options(false); // "/path/to/file" is a file, never an option

  InfoOptions info;
  CLI::App* infoCommand =
      app.add_subcommand("info", "Show the module's texts, interface version and pin table.");
  infoCommand->add_option("MODULE", info.module, "the module library (.dll)")->required();
  infoCommand->add_flag("--json", info.json, "print it as JSON");

  ProcessOptions process;
  CLI::App* processCommand = app.add_subcommand(
      "process", "Render a WAV file through the module, one instance per channel.");
  processCommand->footer(exitCodes);
  processCommand->add_option("MODULE", process.module, "the module library (.dll)")->required();
  processCommand->add_option("IN", process.in, "the input WAV file; - for standard input")->required();
  processCommand->add_option("OUT", process.out, "the output WAV file; - for standard output")
      ->required();
  processCommand->add_option("--block-size", process.blockSize, "samples per block")
      ->check(CLI::Range(1, 1048576))
      ->capture_default_str();
  // allow_extra_args(false) makes each --pin take one value, so a second NAME=VALUE needs its own
  // --pin and is not swallowed into the list.
  processCommand
      ->add_option("--pin", process.pins,
                   "NAME=VALUE: a list pin's entry (name or index) or an audio input's constant "
                   "level; repeatable")
      ->allow_extra_args(false);
  processCommand->add_option("--automation", process.automation,
                             "a JSON list of timed pin changes, such as "
                             "[{\"at\": \"2.5s\", \"pin\": \"Vowel\", \"value\": \"O\"}]");
  processCommand->add_flag("--float", process.floatOutput,
                           "write 32-bit float instead of the input's format");
  processCommand->add_flag("--no-sleep", process.noSleep,
                           "refuse the module's sleep requests and call it throughout");
  processCommand->add_flag("--overwrite", process.overwrite, "replace an existing output");
  processCommand->add_flag("-q,--quiet", process.quiet, "no progress line and no summary");

  ValidateOptions validate;
  std::string seed;
  CLI::App* validateCommand = app.add_subcommand(
      "validate", "Run stress and fault tests against the module; exit 10 when any fails.");
  validateCommand->add_option("MODULE", validate.module, "the module library (.dll)")->required();
  validateCommand->add_option("--strictness", validate.strictness, "1..10: how many cases each test tries")
      ->check(CLI::Range(1, 10))
      ->capture_default_str();
  // The validator only checks the text; the value itself is parsed again once parsing has
  // succeeded.
  validateCommand->add_option("--seed", seed, "replays the run that printed this seed")
      ->check(CLI::Validator(
          [](std::string& text) {
            return parseSeed(text) ? std::string() : "takes a whole number from 0 to 2^64 - 1, not " + text;
          },
          "N"));
  validateCommand->add_option("--timeout", validate.timeoutSeconds, "seconds each test may take")
      ->check(CLI::Validator(
          [](std::string& text) {
            double seconds = 0;
            // Values that are not numbers, zero or negative values, and values above a day are all
            // rejected with the same message.
            const bool valid = CLI::detail::lexical_cast(text, seconds) && seconds > 0 && seconds <= maxTimeout;
            return valid ? std::string() : "takes seconds above 0, up to 86400 (a day), not " + text;
          },
          "SECONDS"))
      ->capture_default_str();
  validateCommand->add_option("--only", validate.only, "run only this test; repeatable")
      ->allow_extra_args(false);
  validateCommand->add_option("--skip", validate.skip, "leave this test out; repeatable")
      ->allow_extra_args(false);
  validateCommand->add_flag("--json", validate.json, "print the results as JSON");
  // An empty group hides --child from the help.
  validateCommand->add_flag("--child", validate.child, "run here and report line by line (used by validate itself)")
      ->group("");

  const auto usage = [&](const std::string& what) {
    console.err << "modhost: " << what << "\nRun 'modhost --help' for more.\n";
    return static_cast<int>(Failure::Usage);
  };
  try {
    // CLI11's vector overload of parse takes the arguments last first, so they are reversed here.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp& help) {
    // app.exit prints the help or version and returns its code; a failed write of the help to
    // standard output turns a 0 into Failure::Output.
    return withOutputFlushed(app.exit(help, console.out, console.err), console);
  } catch (const CLI::CallForVersion& version) {
    return withOutputFlushed(app.exit(version, console.out, console.err), console);
  } catch (const CLI::RequiredError& error) {
    const std::vector<CLI::App*> commands = app.get_subcommands();
    // When no command was recognised and the first argument is not an option, it is treated as a
    // misspelled command, as in "modhost infp x".
    if (commands.empty() && !args.empty() && args[0].rfind('-', 0) != 0)
      return usage("unknown command \"" + args[0] + "\"; the commands are info, process and validate");
    std::vector<std::string> missing;
    for (const CLI::App* command : commands)
      for (const CLI::Option* option : command->get_options())
        if (option->get_positional() && option->get_required() && option->count() == 0)
          missing.push_back(option->get_name());
    if (missing.empty()) return usage(error.what());
    std::string names = missing[0];
    // The missing names are joined with commas and a final "and", as in "MODULE, IN and OUT are
    // required" or "IN and OUT are required".
    for (std::size_t i = 1; i < missing.size(); ++i) names += (i + 1 < missing.size() ? ", " : " and ") + missing[i];
    return usage(names + (missing.size() == 1 ? " is required" : " are required"));
  } catch (const CLI::ParseError& error) {
    return usage(error.what());
  }

  int code = 0;
  try {
    if (infoCommand->parsed()) {
      code = runInfo(info, console, open);
    } else if (validateCommand->parsed()) {
      // Without --seed, validate.seed keeps its default; with it, the validator has already made
      // sure that parseSeed succeeds.
      if (!seed.empty()) validate.seed = parseSeed(seed);
      code = runValidate(validate, console.out, console.err, open, platform);
    } else {
      code = runProcess(process, console, open);
    }
  } catch (const HostFailure& failure) {
    console.err << "modhost: " << failure.what() << "\n";
    code = static_cast<int>(failure.failure);
  }
  return withOutputFlushed(code, console);
}
