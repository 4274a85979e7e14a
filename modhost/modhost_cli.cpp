#include "modhost_cli.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "modhost/automation.h"
#include "host_kit/failure.h"
#include "modhost/pin_values.h"
#include "modhost/render.h"
#include "validator/validate.h"
#include "modhost/wav_file.h"

namespace fs = std::filesystem;

namespace {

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
  10 validate: the module failed a test)";

struct InfoOptions {
  std::string module;
  bool json = false;
};

struct ProcessOptions {
  std::string module, in, out, automation;
  std::int32_t blockSize = 1024;
  std::vector<std::string> pins;
  bool floatOutput = false, noSleep = false, overwrite = false, quiet = false;
};

std::string datatypeName(const PinInfo& pin) {
  if (pin.isAudio()) return "audio";
  if (pin.isList()) return "list";
  return "type " + std::to_string(pin.datatype);
}

std::string directionName(const PinInfo& pin) {
  if (pin.direction == static_cast<std::int32_t>(PinDirection::Out)) return "out";
  return pin.isInput() ? "in" : std::to_string(pin.direction);
}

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
  std::size_t nameWidth = 4, defaultWidth = 7;
  for (const PinInfo& pin : module.pins) {
    nameWidth = std::max(nameWidth, pin.name.size());
    defaultWidth = std::max(defaultWidth, pin.defaultText.size());
  }
  const auto row = [&](const std::string& index, const std::string& name, const std::string& direction,
                       const std::string& type, const std::string& defaultText,
                       const std::string& entries) {
    std::ostringstream line;
    line << std::left << std::setw(4) << index << " " << std::setw(static_cast<int>(nameWidth)) << name
         << " " << std::setw(9) << direction << " " << std::setw(7) << type << " "
         << std::setw(static_cast<int>(defaultWidth)) << defaultText << " " << entries;
    std::string text = line.str();
    text.erase(text.find_last_not_of(' ') + 1);
    out << text << "\n";
  };
  row("pin", "name", "direction", "type", "default", "entries");
  for (const PinInfo& pin : module.pins) {
    std::string entries;
    for (std::size_t i = 0; i < pin.listEntries.size(); ++i)
      entries += (i ? " " : "") + std::to_string(i) + "=" + pin.listEntries[i];
    row(pin.hostIndex >= 0 ? std::to_string(pin.hostIndex) : "-", pin.name, directionName(pin),
        datatypeName(pin), pin.defaultText, entries);
  }
}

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
    throw HostFailure(failure.failure, path + ": " + failure.what());
  }
}

int runInfo(const InfoOptions& options, Console& console, const OpenLibrary& open) {
  const ModuleDescription module = describeLibrary(open(options.module), options.module);
  if (options.json) printInfoJson(module, console.out);
  else printInfo(module, console.out);
  return 0;
}

// A file beside the output that becomes the output only when committed;
// removed otherwise.
class PartialFile {
public:
  explicit PartialFile(const std::string& target) : target(target) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; path.empty() || fs::exists(path); ++attempt)
      path = target + ".partial-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    stream.open(path, std::ios::binary | std::ios::trunc);
    if (!stream) throw HostFailure(Failure::Output, target + ": cannot be written here");
  }
  ~PartialFile() {
    if (path.empty()) return;
    stream.close();
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  std::ostream& output() { return stream; }
  void commit() {
    stream.close();
    if (!stream) throw HostFailure(Failure::Output, target + ": cannot be written");
    std::error_code error;
    fs::rename(path, target, error);
    if (error) throw HostFailure(Failure::Output, target + ": cannot be written: " + error.message());
    path.clear();
  }

private:
  std::string target;
  std::string path;
  std::ofstream stream;
};

std::string readAutomationFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (!file || !(text << file.rdbuf()))
    throw HostFailure(Failure::Automation, path + ": cannot be read");
  return text.str();
}

std::vector<PinValue> readPinOptions(const std::vector<std::string>& options,
                                     const std::vector<PinInfo>& pins) {
  std::vector<PinValue> values;
  for (const std::string& option : options) {
    const auto equals = option.find('=');
    if (equals == std::string::npos || equals == 0)
      throw HostFailure(Failure::Usage, "--pin takes NAME=VALUE, not \"" + option + "\"");
    const std::string name = option.substr(0, equals);
    values.push_back(parsePinValue(pins, findPin(pins, name), option.substr(equals + 1)));
  }
  return values;
}

// The progress line: drawn over itself at most ten times a second.
class Progress {
public:
  Progress(std::ostream& err, bool shown, std::int64_t total) : err(err), shown(shown), total(total) {}
  void update(std::int64_t frames) {
    const auto now = std::chrono::steady_clock::now();
    if (!shown || now - last < std::chrono::milliseconds(100)) return;
    last = now;
    err << "\rmodhost: " << frames;
    if (total > 0) err << " of " << total << " frames (" << frames * 100 / total << "%)";
    else err << " frames";
    err << std::flush;
    drawn = true;
  }
  void clear() {
    if (drawn) err << "\r" << std::string(60, ' ') << "\r" << std::flush;
  }

private:
  std::ostream& err;
  bool shown;
  std::int64_t total;
  bool drawn = false;
  std::chrono::steady_clock::time_point last{};
};

int runProcess(const ProcessOptions& options, Console& console, const OpenLibrary& open) {
  const auto started = std::chrono::steady_clock::now();
  const bool toStandardOutput = options.out == "-";
  if (!toStandardOutput && !options.overwrite && fs::exists(options.out))
    throw HostFailure(Failure::OutputExists, options.out + " exists; --overwrite replaces it");
  std::vector<AutomationEntry> automation;
  if (!options.automation.empty())
    automation = parseAutomation(readAutomationFile(options.automation), options.automation);

  const ModuleLibrary library = open(options.module);
  const std::vector<PinInfo> pins = describeLibrary(library, options.module).pins;

  std::ifstream inFile;
  const bool fromStandardInput = options.in == "-";
  if (!fromStandardInput) {
    if (!fs::exists(options.in)) throw HostFailure(Failure::Input, options.in + ": no such file");
    inFile.open(options.in, std::ios::binary);
    if (!inFile) throw HostFailure(Failure::Input, options.in + ": cannot be opened");
  }
  const std::string inName = fromStandardInput ? "standard input" : options.in;
  WavReader reader(fromStandardInput ? console.in : inFile, inName);
  const WavFormat inFormat = reader.format();

  const RenderPlan plan = planRender(
      pins, readPinOptions(options.pins, pins),
      resolveAutomation(automation, pins, inFormat.sampleRate, options.automation),
      options.blockSize, !options.noSleep);

  WavFormat outFormat = inFormat;
  if (options.floatOutput) {
    outFormat.encoding = SampleEncoding::Float;
    outFormat.bitsPerSample = 32;
  }
  std::ostringstream memory;
  std::unique_ptr<PartialFile> partial;
  if (!toStandardOutput) partial = std::make_unique<PartialFile>(options.out);
  const std::string outName = toStandardOutput ? "standard output" : options.out;
  WavWriter writer(toStandardOutput ? static_cast<std::ostream&>(memory) : partial->output(),
                   outFormat, outName);

  Progress progress(console.err, console.errIsTerminal && !options.quiet, reader.frameCount());
  RenderTotals totals;
  try {
    totals = render(
        library, plan, inFormat.channels, static_cast<float>(inFormat.sampleRate),
        [&](float* frames, std::int32_t count) { return reader.read(frames, count); },
        [&](const float* frames, std::int32_t count) { writer.write(frames, count); },
        [&](std::int64_t frames) { progress.update(frames); });
  } catch (...) {
    progress.clear();
    throw;
  }
  progress.clear();
  writer.finish();
  if (toStandardOutput) {
    const std::string bytes = memory.str();
    console.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    console.out.flush();
    if (!console.out) throw HostFailure(Failure::Output, "standard output cannot be written");
  } else {
    partial->commit();
  }

  if (!options.quiet) {
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    const HostedInstance::Counts& counts = totals.counts;
    console.err << "modhost: " << totals.frames << " frames at " << inFormat.sampleRate << " Hz, "
                << inFormat.channels << (inFormat.channels == 1 ? " channel" : " channels")
                << ", block size " << options.blockSize << ": " << counts.calls << " calls, "
                << counts.statusRequests << " status requests, " << counts.sleepRequests
                << " sleep requests, " << writer.clippedSamples() << " clipped, "
                << writer.nonFiniteSamples() << " non-finite, " << std::fixed << std::setprecision(2)
                << wall.count() << " s\n";
  }
  return 0;
}

} // namespace

int runModhost(const std::vector<std::string>& args, Console& console, const OpenLibrary& open,
               const ValidationPlatform& platform) {
  CLI::App app{"Loads a module library as a host does, shows what it offers and renders WAV "
               "files through its module.",
               "modhost"};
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
  std::uint64_t seed = 0;
  CLI::App* validateCommand = app.add_subcommand(
      "validate", "Run stress and fault tests against the module; exit 1 when any fails.");
  validateCommand->add_option("MODULE", validate.module, "the module library (.dll)")->required();
  validateCommand->add_option("--strictness", validate.strictness, "1..10: how many cases each test tries")
      ->check(CLI::Range(1, 10))
      ->capture_default_str();
  CLI::Option* seedOption =
      validateCommand->add_option("--seed", seed, "replays the run that printed this seed");
  validateCommand->add_option("--timeout", validate.timeoutSeconds, "seconds each test may take")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  validateCommand->add_option("--only", validate.only, "run only this test; repeatable")
      ->allow_extra_args(false);
  validateCommand->add_option("--skip", validate.skip, "leave this test out; repeatable")
      ->allow_extra_args(false);
  validateCommand->add_flag("--json", validate.json, "print the results as JSON");
  validateCommand->add_flag("--child", validate.child, "run here and report line by line (used by validate itself)")
      ->group("");

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help, console.out, console.err);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version, console.out, console.err);
  } catch (const CLI::ParseError& error) {
    console.err << "modhost: " << error.what() << "\nRun 'modhost --help' for more.\n";
    return static_cast<int>(Failure::Usage);
  }

  try {
    if (infoCommand->parsed()) return runInfo(info, console, open);
    if (validateCommand->parsed()) {
      if (seedOption->count() > 0) validate.seed = seed;
      return runValidate(validate, console.out, console.err, open, platform);
    }
    return runProcess(process, console, open);
  } catch (const HostFailure& failure) {
    console.err << "modhost: " << failure.what() << "\n";
    return static_cast<int>(failure.failure);
  }
}
