/*
 * Runs a suite of validation tests on a hosted audio module. Each test is a function that takes
 * the context, a shared random engine and a report. Most tests build Renderer objects, which drive
 * a CheckedInstance block by block as a host would and record guard overruns and changed inputs in
 * the report. The tests then compare outputs bit for bit across instances, block splits, buffer
 * layouts, sample rates or floating-point modes. Settings come from randomSetting, defaultSetting
 * or eachSetting, each read from a probe instance's pins. validationTests lists the tests in a
 * fixed order, and TestReport keeps their lines, showing at most the first five distinct failures.
 */
#include "validation_tests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include "host_kit/failure.h"
#include "host_kit/floating_point_control.h"
#include "validator/instance_checks.h"

namespace {

using Clock = std::chrono::steady_clock;
using Random = std::mt19937_64;
// Used by fuzz as input constants and by the output test, with NaN, as a poison sample.
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Default stream formatting, six significant digits, used for rates, levels, ratios and peaks in
// messages.
std::string describeFloat(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// A sample to nine significant digits and by its bit pattern.
std::string describeSample(float sample) {
  // The float's bits are copied into an integer rather than read through a cast. Nine significant
  // digits round-trip any finite float, and the hex shows sign, NaN payloads and subnormals the
  // decimal can hide.
  std::uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  char text[48];
  std::snprintf(text, sizeof text, "%.9g (0x%08X)", static_cast<double>(sample), static_cast<unsigned>(bits));
  return text;
}

// Elapsed time on the monotonic clock, in seconds as a double.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Both bounds are inclusive, and callers keep low at or below high, hence the std::max(0, …)
// guards around list sizes. A fresh distribution per call leaves all state in the engine.
std::int32_t uniform(Random& random, std::int32_t low, std::int32_t high) {
  return std::uniform_int_distribution<std::int32_t>(low, high)(random);
}

// Compares bit patterns, not values: a NaN matches only an identical NaN, -0 differs from +0, and
// vectors of different lengths never match.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The values every input but the signal holds, chosen once per render.
struct Setting {
  float sampleRate = 44100.0f;
  std::int32_t blockSize = 512;
  std::vector<std::int16_t> entries; // one per list input
  std::vector<float> levels;         // one per audio input after the first
};

// A setting with valid list entries and levels that engage a typical module.
Setting randomSetting(const HostedInstance& probe, Random& random, float sampleRate,
                      std::int32_t blockSize) {
  // Entries follow probe.listInputs() order and levels follow audioInputs() from index 1.
  // Renderer, fillLevels and describeSetting read them back in that same order.
  Setting setting{sampleRate, blockSize, {}, {}};
  for (std::size_t pin : probe.listInputs()) {
    const auto entries = static_cast<std::int32_t>(probe.pins()[pin].listEntries.size());
    // An empty list gives an upper bound of -1, which is clamped to 0 so the distribution stays
    // valid; entry 0 is then outside that list.
    setting.entries.push_back(static_cast<std::int16_t>(uniform(random, 0, std::max(0, entries - 1))));
  }
  // The level a further audio input holds for the whole render, drawn from silence, half, unity
  // and double.
  const float levels[] = {0.0f, 0.5f, 1.0f, 2.0f};
  for (std::size_t i = 1; i < probe.audioInputs().size(); ++i)
    setting.levels.push_back(levels[uniform(random, 0, 3)]);
  return setting;
}

// Uniform in [-amplitude, amplitude); an amplitude of 100 gives the loud noise the output test
// uses.
std::vector<float> noise(Random& random, std::size_t length, float amplitude = 1.0f) {
  std::uniform_real_distribution<float> sample(-amplitude, amplitude);
  std::vector<float> samples(length);
  for (float& s : samples) s = sample(random);
  return samples;
}

// Amplitude 0.5 starting at phase 0. For example, 1000 Hz at 44100 Hz repeats every 44.1 samples.
std::vector<float> sine(double frequency, double sampleRate, std::size_t length) {
  std::vector<float> samples(length);
  for (std::size_t i = 0; i < length; ++i)
    samples[i] = static_cast<float>(0.5 * std::sin(2 * 3.14159265358979323846 * frequency * static_cast<double>(i) / sampleRate));
  return samples;
}

// Drives one instance through a signal block by block, as a host would: the
// signal goes to the first audio input, the other inputs hold the setting,
// and the first audio output is collected. Problems it sees go to `report`.
// The signal's input is announced Streaming at open; with `followStillness`
// it then reports the input as a file player does, at the start of each
// block: Static when the block holds still, Streaming when it moves again.
class Renderer {
public:
  // The CheckedInstance is built first because it is the first member. In the body, `setting`
  // names the parameter. List entries and levels are in place before open, and the Streaming
  // status for the signal's input is sent only after open.
  Renderer(const ModuleLibrary& library, const Setting& setting, bool grantSleep, bool inPlace,
           bool followStillness = false)
      : checked(library, setting.blockSize, grantSleep, inPlace), setting(setting), inPlace(inPlace),
        followStillness(followStillness) {
    // Without an audio input and an audio output there is nothing to drive or collect, so
    // construction throws NotAModule.
    if (instance.audioInputs().empty() || instance.audioOutputs().empty())
      throw HostFailure(Failure::NotAModule, "the module has no audio input or no audio output");
    signalPin = instance.audioInputs()[0];
    outputPin = instance.audioOutputs()[0];
    // In place, the signal pin's buffer is also the output's, which the module writes, so it is
    // left out of the input-change check.
    for (std::size_t pin : instance.audioInputs())
      if (!inPlace || pin != signalPin) readOnlyInputs.push_back(pin);
    // Stops at the shorter of the instance's list inputs and the setting's entries, so neither is
    // indexed past its end.
    for (std::size_t i = 0; i < instance.listInputs().size() && i < setting.entries.size(); ++i)
      instance.setListEntry(instance.listInputs()[i], setting.entries[i]);
    fillLevels(setting.blockSize);
    instance.open(setting.sampleRate);
    instance.sendStatus(signalPin, PinStatus::Streaming, 0);
  }

  // Renders `signal` on; `split` names the calls within a block of n samples
  // (offset, count pairs); empty for one call per block.
  std::vector<float> render(const std::vector<float>& signal, TestReport& report,
                            const std::function<std::vector<std::pair<std::int32_t, std::int32_t>>(
                                std::int32_t)>& split = {}) {
    std::vector<float> output;
    output.reserve(signal.size());
    // Steps by the block size, and the last block holds what remains. For example, 1100 samples at
    // block size 512 give blocks of 512, 512 and 76.
    for (std::size_t start = 0; start < signal.size(); start += static_cast<std::size_t>(setting.blockSize)) {
      const auto n = static_cast<std::int32_t>(
          std::min<std::size_t>(static_cast<std::size_t>(setting.blockSize), signal.size() - start));
      // The signal is written before the levels and the snapshot. In place, this buffer is the
      // output's too.
      float* in = instance.buffer(signalPin); // the output's, in place
      std::copy_n(signal.begin() + static_cast<std::ptrdiff_t>(start), n, in);
      fillLevels(n);
      // Snapshots each read-only input, concatenated in readOnlyInputs order, so input i's copy
      // starts at i*n.
      inputsWritten.clear();
      for (std::size_t pin : readOnlyInputs)
        inputsWritten.insert(inputsWritten.end(), instance.buffer(pin), instance.buffer(pin) + n);
      // The block begins at the running clock before any status or call, so a stillness status is
      // sent inside the block it describes.
      instance.beginBlock(clock);
      if (followStillness) reportStillness(in, n);
      // Without a split, one call covers the whole block. Grid's split covers [0, n) in order and
      // sometimes adds zero-count calls.
      const auto calls = split ? split(n) : std::vector<std::pair<std::int32_t, std::int32_t>>{{0, n}};
      for (const auto& [offset, count] : calls) {
        instance.process(offset, count);
        // Guard damage is reported once per renderer, naming the call that first showed it; later
        // overruns are not reported again.
        if (!instance.guardsIntact() && !overrunSeen) {
          overrunSeen = true;
          report.fail("wrote outside its block of a buffer (block size " + std::to_string(setting.blockSize) +
                      ", call of " + std::to_string(count) + " at offset " + std::to_string(offset) + ")");
        }
      }
      // Stops at the first changed input. Once a change has been reported, later blocks skip this
      // check entirely.
      for (std::size_t i = 0; i < readOnlyInputs.size() && !inputChangeSeen; ++i) {
        if (std::memcmp(instance.buffer(readOnlyInputs[i]), &inputsWritten[i * static_cast<std::size_t>(n)],
                        static_cast<std::size_t>(n) * sizeof(float)) == 0)
          continue;
        inputChangeSeen = true;
        report.fail("changed its input buffer (pin " + instance.pins()[readOnlyInputs[i]].name + ", sample rate " +
                    describeFloat(setting.sampleRate) + ", block size " + std::to_string(setting.blockSize) + ")");
      }
      // Read after all calls of the block, so the collected output is the block's final buffer
      // state.
      const float* out = instance.buffer(outputPin);
      output.insert(output.end(), out, out + n);
      // The clock counts samples rendered and passes to beginBlock. It carries across render calls
      // on the same renderer, so a second render continues the timeline.
      clock += n;
    }
    return output;
  }

  // Declared first so that it is constructed before the references below bind to its members.
  CheckedInstance checked;
  HostedInstance& instance = checked.instance;
  const InstanceChecks& checks = checked.checks;
  std::size_t signalPin = 0, outputPin = 0;

private:
  // Level i-1 goes to audio input i. Inputs beyond the setting's levels keep whatever their
  // buffers hold. The levels are rewritten for n samples every block, before the snapshot.
  void fillLevels(std::int32_t n) {
    for (std::size_t i = 1; i < instance.audioInputs().size() && i - 1 < setting.levels.size(); ++i)
      std::fill_n(instance.buffer(instance.audioInputs()[i]), n, setting.levels[i - 1]);
  }

  // A block counts as moving if any sample differs bitwise from the sample before it; the first
  // block is compared with 0. For example, a block of all 0.25 after a block ending in 0.25 is
  // still. Only changes of state are sent.
  void reportStillness(const float* in, std::int32_t n) {
    const bool moving = std::any_of(in, in + n, [this](float s) { return std::memcmp(&s, &lastInput, sizeof s) != 0; });
    if (moving != streaming) {
      streaming = moving;
      instance.sendStatus(signalPin, moving ? PinStatus::Streaming : PinStatus::Static, 0);
    }
    // An empty block leaves the previous sample in place.
    if (n > 0) lastInput = in[n - 1];
  }

  Setting setting;
  bool inPlace = false;
  bool followStillness = false;
  bool streaming = true;   // the status last reported for the signal's input
  float lastInput = 0.0f;  // the signal's sample before the block
  std::int32_t clock = 0;
  bool overrunSeen = false;
  bool inputChangeSeen = false;
  std::vector<std::size_t> readOnlyInputs; // every audio input but, in place, the signal's: the output's buffer
  std::vector<float> inputsWritten;        // their blocks as the host wrote them, one after another
};

// ---- Binary -------------------------------------------------------------

void binary(const ValidationContext& context, Random&, TestReport& report) {
  // A context without an inspector has no file to read, so the test is skipped, not failed.
  if (!context.inspectBinary) {
    report.skip("the module is linked into this program: there is no binary to inspect");
    return;
  }
  // Problems fail the test, while warnings only add noted lines.
  const BinaryFindings findings = context.inspectBinary();
  for (const std::string& problem : findings.problems) report.fail(problem);
  for (const std::string& warning : findings.warnings) report.note("warning: " + warning);
  ModuleProperties properties{};
  auto start = Clock::now();
  // Only the time is used here; the result of the call is checked by identity.
  context.library.getProperties(0, &properties);
  const double propertiesSeconds = secondsSince(start);
  double makeSeconds = 0;
  try {
    start = Clock::now();
    // The instance is made and destroyed inside the try. A failure to make it fails the test and
    // leaves makeSeconds at 0 in the note.
    const HostedInstance made(context.library, 64, false);
    makeSeconds = secondsSince(start);
  } catch (const HostFailure& failure) {
    report.fail(failure.what());
  }
  std::ostringstream timings;
  // Three significant digits, with load time in milliseconds and the other two timings in
  // microseconds.
  timings.precision(3);
  timings << "load " << context.loadSeconds * 1e3 << " ms, getModuleProperties " << propertiesSeconds * 1e6
          << " us, makeModule and its pin descriptions " << makeSeconds * 1e6 << " us";
  report.note(timings.str());
}

// ---- Identity -----------------------------------------------------------

void identity(const ValidationContext& context, Random&, TestReport& report) {
  ModuleProperties first{}, second{};
  // Index 0 must report exactly one type. Without it, the checks that follow would have no
  // properties to read.
  if (context.library.getProperties(0, &first) != 1) {
    report.fail("getModuleProperties(0) does not answer 1");
    return;
  }
  // Asked a second time so the texts can be compared across calls.
  context.library.getProperties(0, &second);
  const char* const texts[] = {first.nameText, first.identifierText, first.aboutText};
  const char* const again[] = {second.nameText, second.identifierText, second.aboutText};
  const char* const names[] = {"name", "identifier", "about"};
  // Each text is checked for null first, then for sameness with the second call, then for
  // emptiness. Only the about text (i = 2) may be empty.
  for (int i = 0; i < 3; ++i) {
    if (texts[i] == nullptr) report.fail(std::string("the ") + names[i] + " text is null");
    else if (again[i] == nullptr || std::strcmp(texts[i], again[i]) != 0)
      report.fail(std::string("the ") + names[i] + " text changes between calls");
    else if (i < 2 && *texts[i] == '\0') report.fail(std::string("the ") + names[i] + " text is empty");
  }
  if (first.interfaceVersion != interfaceVersion)
    report.fail("interface version " + std::to_string(first.interfaceVersion) + ", not " +
                std::to_string(interfaceVersion));
  // Indexes past the single type, and negative ones, must answer 0.
  for (std::int32_t index : {1, 2, -1, 1000}) {
    ModuleProperties other{};
    if (context.library.getProperties(index, &other) != 0)
      report.fail("getModuleProperties(" + std::to_string(index) + ") claims a module type");
  }
  // Each pair is an index and a kind, none of them index 0 with moduleKind. `made` stays true
  // unless HostedInstance's construction throws HostFailure, so any pair that constructs fails the
  // test.
  const std::pair<std::int32_t, std::int32_t> badMakes[] = {{1, moduleKind}, {-1, moduleKind}, {0, 0}, {0, 2}, {0, -1}};
  for (const auto& [index, kind] : badMakes) {
    bool made = true;
    try {
      const HostedInstance instance(context.library, 64, false, {}, index, kind);
    } catch (const HostFailure&) {
      made = false;
    }
    if (made) report.fail("makeModule(" + std::to_string(index) + ", " + std::to_string(kind) + ") made an instance");
  }

  // A valid instance whose pin descriptions are checked one by one.
  HostedInstance instance(context.library, 64, false);
  std::set<std::string> seen;
  for (const PinInfo& pin : instance.pins()) {
    const std::string which = "pin " + std::to_string(pin.description) + " \"" + pin.name + "\"";
    if (pin.name.empty()) report.fail("pin " + std::to_string(pin.description) + " has no name");
    if (pin.direction != 0 && pin.direction != 1)
      report.fail(which + " has direction " + std::to_string(pin.direction));
    // The only datatypes accepted; any other value fails the pin.
    const std::set<std::int32_t> datatypes = {0, 4, 5, 6, 8};
    if (datatypes.count(pin.datatype) == 0) report.fail(which + " has datatype " + std::to_string(pin.datatype));
    if (pin.isList()) {
      if (pin.listEntries.empty()) report.fail(which + " is a list without entries");
      // A list entry fails if it is empty or holds a space.
      for (const std::string& entry : pin.listEntries)
        if (entry.empty() || entry.find(' ') != std::string::npos)
          report.fail(which + " has a list entry \"" + entry + "\"");
    }
    // Audio pins may take a host pin without a variable; any other pin that takes a host pin must
    // name one.
    if (pin.hostIndex >= 0 && !pin.hasVariable && !pin.isAudio())
      report.fail(which + " takes a host pin but names no variable");
  }
  // Collects the non-null variable addresses. Each repeat fails, though the report shows the
  // repeated message only once.
  std::set<void*> distinct;
  for (std::size_t pin = 0; pin < instance.pins().size(); ++pin)
    if (instance.variable(pin) != nullptr && !distinct.insert(instance.variable(pin)).second)
      report.fail("two pins share one variable");
}

// ---- Lifecycle ----------------------------------------------------------

void lifecycle(const ValidationContext& context, Random& random, TestReport& report) {
  const std::int32_t block = 64;
  const float rates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
  // Runs 20 make, open, render and destroy cycles per strictness step, cycling through the four
  // rates with sleep granted. The probe only supplies the pin descriptions for the random setting.
  for (int cycle = 0; cycle < 20 * context.strictness; ++cycle) {
    HostedInstance probe(context.library, block, true);
    Renderer renderer(context.library, randomSetting(probe, random, rates[cycle % 4], block), true, false);
    renderer.render(noise(random, 3 * block), report);
  }

  // A host whose own rate changes tells its open instances, between calls:
  // the module keeps working, finite for finite input, and two instances told
  // alike give the same output.
  for (int round = 0; round < context.strictness; ++round) {
    HostedInstance probe(context.library, block, false);
    const Setting setting = randomSetting(probe, random, rates[round % 4], block);
    // Adds 1 to 3 to the rate index, so the new rate always differs from the old. For example,
    // round 0 at 22050 Hz changes to 44100, 48000 or 96000 Hz.
    const float changed = rates[(round + 1 + uniform(random, 0, 2)) % 4];
    const std::vector<float> before = noise(random, 4 * block), after = noise(random, 4 * block);
    std::vector<float> outputs[2];
    // Both instances get the same setting, the same signals and the same rate change at the same
    // point.
    for (std::vector<float>& output : outputs) {
      Renderer renderer(context.library, setting, false, false);
      output = renderer.render(before, report);
      // Called between two render calls, so it falls between blocks.
      renderer.instance.setSampleRate(changed);
      const std::vector<float> rest = renderer.render(after, report);
      output.insert(output.end(), rest.begin(), rest.end());
    }
    const std::string where = " after a sample rate change from " + describeFloat(setting.sampleRate) + " to " +
                              describeFloat(changed) + " Hz";
    // Only the first instance's output is scanned for non-finite samples; the second is compared
    // with it bit for bit.
    if (!std::all_of(outputs[0].begin(), outputs[0].end(), [](float s) { return std::isfinite(s); }))
      report.fail("finite input gave non-finite output" + where);
    if (!sameBits(outputs[0], outputs[1])) report.fail("two instances told alike give other output" + where);
  }

  // Keeps 8 instances per strictness step open at once. Each renders two blocks, then all are
  // destroyed together.
  std::vector<std::unique_ptr<Renderer>> alive;
  for (int i = 0; i < 8 * context.strictness; ++i) {
    HostedInstance probe(context.library, block, false);
    alive.push_back(std::make_unique<Renderer>(context.library, randomSetting(probe, random, 44100.0f, block), false, false));
  }
  for (auto& renderer : alive) renderer->render(noise(random, 2 * block), report);
  alive.clear();

  for (int round = 0; round < context.strictness; ++round) {
    // Both instances share one random block size, but their settings are drawn at different rates.
    const std::int32_t size = uniform(random, 1, 1024);
    HostedInstance probe(context.library, size, false);
    const Setting a = randomSetting(probe, random, 44100.0f, size);
    const Setting b = randomSetting(probe, random, 48000.0f, size);
    const std::vector<float> signalA = noise(random, 8 * static_cast<std::size_t>(size));
    const std::vector<float> signalB = noise(random, 8 * static_cast<std::size_t>(size));
    // The reference outputs, each from an instance rendered alone.
    const std::vector<float> aloneA = Renderer(context.library, a, false, false).render(signalA, report);
    const std::vector<float> aloneB = Renderer(context.library, b, false, false).render(signalB, report);
    auto first = std::make_unique<Renderer>(context.library, a, false, false);
    Renderer second(context.library, b, false, false);
    std::vector<float> outA, outB;
    // The first instance is destroyed after its fourth chunk while the second renders all eight.
    // For example, with size 100 the reset follows the chunk at 300.
    const std::size_t closeAt = 4 * static_cast<std::size_t>(size);
    for (std::size_t start = 0; start < signalA.size(); start += static_cast<std::size_t>(size)) {
      // Returns one block-sized slice starting at `start`. Both signals are exactly 8*size long,
      // so a slice never runs past the end.
      const auto chunk = [&](const std::vector<float>& s) {
        return std::vector<float>(s.begin() + static_cast<std::ptrdiff_t>(start),
                                  s.begin() + static_cast<std::ptrdiff_t>(start) + size);
      };
      // Each render call here is a single block, so the blocks of the two instances alternate.
      if (first) {
        const std::vector<float> out = first->render(chunk(signalA), report);
        outA.insert(outA.end(), out.begin(), out.end());
      }
      const std::vector<float> out = second.render(chunk(signalB), report);
      outB.insert(outB.end(), out.begin(), out.end());
      if (start + static_cast<std::size_t>(size) == closeAt) first.reset();
    }
    // Compares only the prefix that outA covers, the four blocks rendered before the first
    // instance closed, against its alone output.
    if (std::memcmp(aloneA.data(), outA.data(), outA.size() * sizeof(float)) != 0)
      report.fail("two interleaved instances give other output than each alone (block size " +
                  std::to_string(size) + ")");
    if (!sameBits(aloneB, outB))
      report.fail("an instance's output changes when another instance closes (block size " +
                  std::to_string(size) + ")");
  }
}

// ---- Grid ---------------------------------------------------------------

void grid(const ValidationContext& context, Random& random, TestReport& report) {
  // The fixed rates include non-integer ones, and the sizes include 1, odd and prime sizes and
  // sizes far above a usual block.
  std::vector<float> rates = {1000, 4000, 8000, 11025, 22050, 44100, 48000, 88200, 96000,
                              176400, 192000, 384000, 1234.5678f, 44099.5f};
  std::vector<std::int32_t> sizes = {1, 10, 17, 64, 512, 1024, 2027, 4096, 16384};
  std::string chosen = "also at random: sample rates";
  // Each strictness step adds one random rate and one random size. They are listed in a note
  // because they vary with the seed.
  for (int i = 0; i < context.strictness; ++i) {
    rates.push_back(std::uniform_real_distribution<float>(500.0f, 400000.0f)(random));
    chosen += " " + describeFloat(rates.back());
  }
  chosen += "; block sizes";
  for (int i = 0; i < context.strictness; ++i) {
    sizes.push_back(uniform(random, 2, 8192));
    chosen += " " + std::to_string(sizes.back());
  }
  report.note(chosen);
  // A block size of 1 is enough here, since the probe only lends its pins to randomSetting.
  HostedInstance probe(context.library, 1, false);
  for (float rate : rates)
    for (std::int32_t size : sizes) {
      const Setting setting = randomSetting(probe, random, rate, size);
      // Two whole blocks plus a partial block of 1 to size samples, raised to at least 64. For
      // example, size 10 gives 21 to 30 samples, so 64 are rendered.
      const std::size_t length = 2 * static_cast<std::size_t>(size) + static_cast<std::size_t>(uniform(random, 1, size));
      const std::vector<float> signal = noise(random, std::max<std::size_t>(length, 64));
      // The reference: one call per block, with separate buffers.
      const std::vector<float> whole = Renderer(context.library, setting, false, false).render(signal, report);
      // Covers [0, n) with random counts, and about a quarter of the time puts a zero-count call
      // first at the same offset. For example, n = 10 may give (0,0), (0,3), (3,7). Because the
      // engine is captured, each block draws new pairs.
      const auto split = [&](std::int32_t n) {
        std::vector<std::pair<std::int32_t, std::int32_t>> calls;
        std::int32_t at = 0;
        while (at < n) {
          if (uniform(random, 0, 3) == 0) calls.push_back({at, 0});
          const std::int32_t count = uniform(random, 1, n - at);
          calls.push_back({at, count});
          at += count;
        }
        return calls;
      };
      const std::string where = " (sample rate " + describeFloat(rate) + ", block size " + std::to_string(size) + ")";
      // Each comparison uses a fresh renderer with the same setting, so only the call pattern or
      // the buffer layout differs from the reference.
      if (!sameBits(whole, Renderer(context.library, setting, false, false).render(signal, report, split)))
        report.fail("calls split at random offsets differ from whole blocks" + where);
      if (!sameBits(whole, Renderer(context.library, setting, false, true).render(signal, report)))
        report.fail("in-place processing differs from separate buffers" + where);
    }
}

// ---- Fuzz ---------------------------------------------------------------

void fuzz(const ValidationContext& context, Random& random, TestReport& report) {
  // Finite, non-finite, huge, subnormal and extreme values, one of which fills every audio input
  // at a time.
  const float constants[] = {0.0f, 1.0f, -1.0f, 0.5f, notANumber, infinity, -infinity, 1e30f, -1e30f,
                             1e-40f, std::numeric_limits<float>::max(), 0.1f};
  // Event types used as unknown ones, sent with small random values to random pin indexes.
  const std::int32_t unknownEvents[] = {1, 3, 7, 20, 22, 99, -1};
  for (int round = 0; round < 4 * context.strictness; ++round) {
    const std::int32_t size = uniform(random, 1, 2048);
    // Guard samples around the buffers let guardsIntact detect writes beyond a call, and sleep is
    // granted at random.
    HostedInstance instance(context.library, size, uniform(random, 0, 1) == 1, {CheckedInstance::guardSamples});
    instance.open(std::uniform_real_distribution<float>(1000.0f, 200000.0f)(random));
    // The number of pins that take a host pin, used to aim events at valid and invalid indexes.
    const auto hostPins = static_cast<std::int32_t>(std::count_if(
        instance.pins().begin(), instance.pins().end(), [](const PinInfo& pin) { return pin.hostIndex >= 0; }));
    // `at` is the offset of the next call within the current block, and each block spans size
    // samples.
    std::int32_t clock = 0, at = 0;
    instance.beginBlock(clock);
    bool overrun = false;
    for (int step = 0; step < 500 * context.strictness; ++step) {
      // Picks one of six actions uniformly: a list entry, values for the audio inputs, a status
      // event, a data event, an unknown event, or a processing call.
      switch (uniform(random, 0, 5)) {
      case 0:
        if (!instance.listInputs().empty()) {
          const std::size_t pin = instance.listInputs()[static_cast<std::size_t>(
              uniform(random, 0, static_cast<std::int32_t>(instance.listInputs().size()) - 1))];
          // Covers entries far out of range, both int16 extremes and a random draw narrowed to
          // int16.
          const std::int16_t values[] = {-32768, -1, 0, 1, 2, 10, 11, 12, 32767,
                                         static_cast<std::int16_t>(uniform(random, -40000, 40000))};
          instance.setListEntry(pin, values[uniform(random, 0, 9)]);
        }
        break;
      case 1:
        for (std::size_t pin : instance.audioInputs())
          std::fill_n(instance.buffer(pin), size, constants[uniform(random, 0, 11)]);
        break;
      case 2: {
        // The targets are -1, a valid host pin, the two indexes just past the last one, and a far
        // one. The status value is drawn from -1 to 3.
        const std::int32_t targets[] = {-1, uniform(random, 0, std::max(0, hostPins - 1)), hostPins,
                                        hostPins + 1, 1000};
        instance.sendEvent(static_cast<std::int32_t>(EventType::PinStatus), uniform(random, -1, 3), 0,
                           targets[uniform(random, 0, 4)], at);
        break;
      }
      case 3:
        instance.sendEvent(static_cast<std::int32_t>(EventType::Data), uniform(random, -100000, 100000),
                           uniform(random, -100000, 100000), uniform(random, -1, hostPins + 1), at);
        break;
      case 4:
        instance.sendEvent(unknownEvents[uniform(random, 0, 6)], uniform(random, -5, 5), uniform(random, -5, 5),
                           uniform(random, -1, hostPins + 1), at);
        break;
      default: {
        // Makes a call of 0 up to the rest of the block at the current offset. Once the block is
        // full, a new one begins at the advanced clock.
        const std::int32_t count = uniform(random, 0, size - at);
        instance.process(at, count);
        if (!instance.guardsIntact() && !overrun) {
          overrun = true;
          report.fail("wrote outside its block of a buffer after random pin values and events");
        }
        at += count;
        if (at == size) {
          clock += size;
          at = 0;
          instance.beginBlock(clock);
        }
      }
      }
    }
    // Valid values again, announced on every input, then a block to recover in
    // and one that must be finite.
    for (std::size_t pin : instance.listInputs()) instance.setListEntry(pin, 0);
    // Leaves one block's span on the clock before the two recovery blocks begin.
    clock += size;
    // Two blocks of 0.25 on every audio input. Only the first block sends OneChange to each input
    // that takes a host pin, and only the second block's output is judged.
    for (int block = 0; block < 2; ++block, clock += size) {
      instance.beginBlock(clock);
      for (std::size_t pin : instance.audioInputs()) std::fill_n(instance.buffer(pin), size, 0.25f);
      if (block == 0)
        for (const PinInfo& pin : instance.pins())
          if (pin.isInput() && pin.hostIndex >= 0) instance.sendStatus(static_cast<std::size_t>(pin.description), PinStatus::OneChange, 0);
      instance.process(0, size);
    }
    // An instance that is asleep after recovery is excused from the finiteness check.
    for (std::size_t pin : instance.audioOutputs())
      if (!instance.asleep() && !std::all_of(instance.buffer(pin), instance.buffer(pin) + size, [](float s) { return std::isfinite(s); }))
        report.fail("output stays non-finite after random values and events once the inputs are valid again");
  }
}

// ---- Output -------------------------------------------------------------

bool allFinite(const std::vector<float>& samples, std::size_t from = 0) {
  // Scans from `from` to the end; `from` must not exceed the size.
  return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end(),
                     [](float s) { return std::isfinite(s); });
}

// Returns the largest absolute value from `from` onward, or 0 for an empty range. std::max keeps
// the earlier value against a NaN, so finiteness is checked before this.
float peak(const std::vector<float>& samples, std::size_t from = 0) {
  float loudest = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) loudest = std::max(loudest, std::fabs(samples[i]));
  return loudest;
}

void output(const ValidationContext& context, Random& random, TestReport& report) {
  // For example, an input peak of 0.5 allows output up to 1000, and noise of amplitude 100 allows
  // up to 100000.
  constexpr float bound = 1000.0f; // times the input's peak, or 1
  const std::int32_t block = 256;
  const std::size_t length = 40 * block;
  HostedInstance probe(context.library, block, false);
  double subnormals = 0;
  for (int round = 0; round < 4 * context.strictness; ++round) {
    // Odd rounds run at 44100 Hz, even rounds at a random rate.
    const float rate = round % 2 ? 44100.0f : std::uniform_real_distribution<float>(8000.0f, 192000.0f)(random);
    const Setting setting = randomSetting(probe, random, rate, block);
    // Unit noise, noise of amplitude 100, a 0.5 sine of 1 to 10000 Hz and a constant of plus or
    // minus 1. Each is rendered on a fresh instance.
    std::vector<std::vector<float>> signals = {noise(random, length), noise(random, length, 100.0f),
                                               sine(uniform(random, 1, 10000), rate, length),
                                               std::vector<float>(length, round % 2 ? 1.0f : -1.0f)};
    for (std::vector<float>& signal : signals) {
      const std::vector<float> out = Renderer(context.library, setting, false, false).render(signal, report);
      const std::string where = " (sample rate " + describeFloat(rate) + ")";
      // The peak bound is judged only when the whole output is finite.
      if (!allFinite(out)) report.fail("finite input gave non-finite output" + where);
      else if (peak(out) > bound * std::max(1.0f, peak(signal)))
        report.fail("output grew to " + describeFloat(peak(out)) + " for an input peak of " +
                    describeFloat(peak(signal)) + where);
    }
    // A non-finite input, then one call to recover, then finite output.
    std::vector<float> signal = noise(random, length);
    const float poison[] = {notANumber, infinity, -infinity};
    // The poison lands in the first block and cycles through NaN and both infinities by round.
    // Output is judged from sample 2*block on, after the poisoned block and one more.
    signal[static_cast<std::size_t>(uniform(random, 0, block - 1))] = poison[round % 3];
    const std::vector<float> out = Renderer(context.library, setting, false, false).render(signal, report);
    if (!allFinite(out, 2 * block)) report.fail("output stays non-finite after a non-finite input and a call to recover");

    // Decaying silence: subnormal output and slow processing are warnings.
    // A busy machine may pause any one render, so while the silence looks
    // slow both are timed again, up to five times, the fastest of each counting.
    std::vector<float> impulse(length, 0.0f);
    impulse[0] = 1.0f;
    const std::vector<float> afterwards = noise(random, length);
    std::vector<float> tail;
    double silenceSeconds = 0, noiseSeconds = 0;
    // Slow means the silence took over four times as long as noise and over 10 ms. The first
    // timing always runs; later ones run only while it still looks slow, keeping the minimum of
    // each time.
    const auto slow = [&] { return silenceSeconds > 4 * noiseSeconds && silenceSeconds > 0.01; };
    for (int timing = 0; timing < 5 && (timing == 0 || slow()); ++timing) {
      Renderer decay(context.library, setting, false, false);
      auto start = Clock::now();
      // A unit impulse followed by silence on a fresh instance, then noise on the same instance as
      // the baseline to compare against.
      tail = decay.render(impulse, report);
      const double silence = secondsSince(start);
      start = Clock::now();
      decay.render(afterwards, report);
      const double loud = secondsSince(start);
      silenceSeconds = timing == 0 ? silence : std::min(silenceSeconds, silence);
      noiseSeconds = timing == 0 ? loud : std::min(noiseSeconds, loud);
    }
    // Counted from the last timing's tail in each round and summed over all rounds.
    for (float s : tail) subnormals += std::fpclassify(s) == FP_SUBNORMAL;
    if (slow())
      report.note("warning: decaying silence takes " + describeFloat(silenceSeconds / noiseSeconds) +
                  " times as long as noise");
  }
  if (subnormals > 0)
    report.note("warning: " + describeFloat(subnormals) +
                " subnormal output samples while decaying: numbers far below hearing that some processors compute "
                "more slowly than others; they cost nothing once the host grants the module's sleep request, and a "
                "module avoids them by flushing its decaying state to zero");
}

// ---- Run cycle ----------------------------------------------------------

bool moves(const std::vector<float>& samples) {
  // True when the peak-to-peak range exceeds quietLevel, and also when that range is NaN. Samples
  // all within quietLevel of each other count as still.
  const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  return !samples.empty() && !(*high - *low <= InstanceChecks::quietLevel);
}

// The setting a host gives a module it has just made: each input at its
// pin's default, a list input's entry by its index; 0 where the default is no
// number or, for a list, names no entry.
Setting defaultSetting(const HostedInstance& probe, float sampleRate, std::int32_t blockSize) {
  Setting setting{sampleRate, blockSize, {}, {}};
  for (std::size_t pin : probe.listInputs()) {
    const PinInfo& info = probe.pins()[pin];
    char* end = nullptr;
    // Base ten. The default is valid only if the whole text parses and names an existing index.
    // For example, with three entries, "2" gives 2, while "2x" or "5" gives 0.
    const long entry = std::strtol(info.defaultText.c_str(), &end, 10);
    const bool valid = end != info.defaultText.c_str() && *end == '\0' && entry >= 0 &&
                       entry < static_cast<long>(info.listEntries.size());
    setting.entries.push_back(static_cast<std::int16_t>(valid ? entry : 0));
  }
  for (std::size_t i = 1; i < probe.audioInputs().size(); ++i) {
    const PinInfo& info = probe.pins()[probe.audioInputs()[i]];
    char* end = nullptr;
    // Only the leading text must parse; trailing characters are ignored. A missing or non-finite
    // number becomes 0.
    const float level = std::strtof(info.defaultText.c_str(), &end);
    setting.levels.push_back(end != info.defaultText.c_str() && std::isfinite(level) ? level : 0.0f);
  }
  return setting;
}

// The defaults, then each list input at each of its other entries and each
// further audio input at 1, one at a time, the rest at their defaults: the
// settings in which a typical module passes its input on somehow.
std::vector<Setting> eachSetting(const HostedInstance& probe, float sampleRate, std::int32_t blockSize) {
  // For example, one list of three entries defaulting to 0, plus two further audio inputs at 0 and
  // 1, give four settings: the defaults, entry 1, entry 2, and the first level at 1.
  const Setting defaults = defaultSetting(probe, sampleRate, blockSize);
  std::vector<Setting> settings = {defaults};
  for (std::size_t i = 0; i < defaults.entries.size(); ++i) {
    const auto entries = static_cast<std::int16_t>(probe.pins()[probe.listInputs()[i]].listEntries.size());
    for (std::int16_t entry = 0; entry < entries; ++entry) {
      // The default entry is already covered by the first setting.
      if (entry == defaults.entries[i]) continue;
      settings.push_back(defaults);
      settings.back().entries[i] = entry;
    }
  }
  for (std::size_t i = 0; i < defaults.levels.size(); ++i) {
    if (defaults.levels[i] == 1.0f) continue;
    settings.push_back(defaults);
    settings.back().levels[i] = 1.0f;
  }
  return settings;
}

// Names each list input with its entry text, or with the number when it is out of range, and each
// further audio input with its level. For example " (Mode fast, Gain 0.5)"; the result is empty
// when there are no such inputs.
std::string describeSetting(const HostedInstance& probe, const Setting& setting) {
  std::string text;
  for (std::size_t i = 0; i < setting.entries.size(); ++i) {
    const PinInfo& info = probe.pins()[probe.listInputs()[i]];
    const auto entry = static_cast<std::size_t>(setting.entries[i]);
    text += (text.empty() ? "" : ", ") + info.name + " " +
            (entry < info.listEntries.size() ? info.listEntries[entry] : std::to_string(entry));
  }
  for (std::size_t i = 0; i < setting.levels.size(); ++i)
    text += (text.empty() ? "" : ", ") + probe.pins()[probe.audioInputs()[i + 1]].name + " " +
            describeFloat(setting.levels[i]);
  return text.empty() ? "" : " (" + text + ")";
}

// The run cycle's signals, each with the setting it is rendered in. First,
// in every setting eachSetting gives, two signals whose output, in a module
// that passes its input on, stays loud and of one sign for well over the
// 1000 quiet samples after which a module may settle: a step down, and a slow
// wave falling from 0. They catch a silence test that a sign fools whatever
// the seed; random settings and signals come on top.
void runCycle(const ValidationContext& context, Random& random, TestReport& report) {
  const std::int32_t block = 512;
  const float rate = 44100.0f;
  // Half a second per strictness step, so 22050 samples at strictness 1.
  const auto length = static_cast<std::size_t>(rate * 0.5f * static_cast<float>(context.strictness));
  HostedInstance probe(context.library, block, true);
  // 16 blocks, 8192 samples: half a block of 0, then -0.5.
  std::vector<float> stepDown(16 * block, -0.5f);
  std::fill_n(stepDown.begin(), block / 2, 0.0f);
  // Negated, the 2 Hz wave starts at 0 and stays at or below 0 for its first 11025 samples, longer
  // than these 8192.
  std::vector<float> fallingWave = sine(2, rate, 16 * block);
  for (float& sample : fallingWave) sample = -sample;
  struct Signal {
    std::string name;
    std::vector<float> samples;
    Setting setting;
  };
  std::vector<Signal> signals;
  // Two signals for each setting eachSetting gives.
  for (const Setting& setting : eachSetting(probe, rate, block)) {
    signals.push_back({"a step down to -0.5" + describeSetting(probe, setting), stepDown, setting});
    signals.push_back({"a 2 Hz sine falling from 0" + describeSetting(probe, setting), fallingWave, setting});
  }
  const std::pair<std::string, std::vector<float>> randomSignals[] = {
      {"noise", noise(random, length)},       {"a 1000 Hz sine", sine(1000, rate, length)},
      {"a 100 Hz sine", sine(100, rate, length)}, {"a 10 Hz sine", sine(10, rate, length)},
      {"a 1 Hz sine", sine(1, rate, length)},   {"a 0.1 Hz sine", sine(0.1, rate, length)},
      {"positive DC", std::vector<float>(length, 0.5f)}, {"negative DC", std::vector<float>(length, -0.5f)}};
  // Each random signal gets a random setting of its own.
  for (const auto& [name, samples] : randomSignals)
    signals.push_back({name, samples, randomSetting(probe, random, rate, block)});
  // Eight blocks of silence, 4096 samples.
  const std::vector<float> silence(8 * block, 0.0f);
  int slept = 0; // signals after which the module slept in the silence
  // Turns a renderer's tally into failures, each naming the signal and the phase.
  const auto judge = [&](const InstanceChecks::Tally& tally, const std::string& name) {
    if (tally.badStatusRequests > 0)
      report.fail(std::to_string(tally.badStatusRequests) + " status requests name no output pin or no valid status (" + name + ")");
    if (tally.settledWhileMoving > 0)
      report.fail("announces its output settled while it moves (" + name + ")");
    if (tally.movedWhileSettled > 0)
      report.fail("its output moves while announced settled, and no new status says so (" + name + ")");
    if (tally.sleepWhileLoud > 0) report.fail("asks to sleep while its output is not quiet (" + name + ")");
    if (tally.sleepWhileInputStreams > 0)
      report.fail("asks to sleep while its input streams, so it is never called again (" + name + ")");
  };
  for (const auto& [name, signal, setting] : signals) {
    // The input streams on, without a status change, through silence and then noise.
    Renderer streaming(context.library, setting, true, false);
    streaming.render(signal, report);
    streaming.render(silence, report);
    streaming.render(noise(random, 2 * block), report);
    judge(streaming.checks.tally(), name + ", then silence and noise, the input streaming throughout");

    // A file player: silence holds the input still, which lets the module
    // sleep; noise then moves it, and the status change wakes the module.
    Renderer player(context.library, setting, true, false, true);
    // Renders at most eight blocks of the signal, then silence. The input turns Static at the
    // first silent block that matches the previous sample, so at the second silent block unless
    // the signal ended at 0.
    player.render({signal.begin(), signal.begin() + std::min<std::ptrdiff_t>(8 * block, static_cast<std::ptrdiff_t>(signal.size()))},
                  report);
    player.render(silence, report);
    // Only a module that slept is woken with noise. Its output must then move unless some further
    // input's level is 0.
    if (player.instance.asleep()) {
      ++slept;
      const std::vector<float> woken = player.render(noise(random, block), report);
      if (!moves(woken) && std::all_of(setting.levels.begin(), setting.levels.end(), [](float l) { return l != 0; }))
        report.fail("after waking, its output does not follow the input: it holds still for noise (after " + name + ")");
    }
    judge(player.checks.tally(), name + ", then silence and noise, the input still in silence");
  }
  report.note("slept in the silence after " + std::to_string(slept) + " of " + std::to_string(signals.size()) +
              " signals");
}

// ---- Real-time safety ---------------------------------------------------

void realTimeSafety(const ValidationContext& context, Random& random, TestReport& report) {
  // Without an allocation counter the test fails rather than skips.
  if (!context.allocations) {
    report.fail("heap allocations cannot be counted here");
    return;
  }
  const std::int32_t block = 256;
  HostedInstance probe(context.library, block, true);
  std::uint64_t allocations = 0, blockingCalls = 0;
  for (int round = 0; round < 2 * context.strictness; ++round) {
    // Sleep is granted. The renderer is opened but driven directly below, with a local clock from
    // 0.
    Setting setting = randomSetting(probe, random, round % 2 ? 44100.0f : 96000.0f, block);
    Renderer renderer(context.library, setting, true, false);
    HostedInstance& instance = renderer.instance;
    std::int32_t clock = 0;
    for (int b = 0; b < 40; ++b) {
      instance.beginBlock(clock);
      float* in = instance.buffer(renderer.signalPin);
      // Blocks 6 to 9 of every ten are silent, and block 0 of every ten re-announces Streaming.
      const bool silent = b % 10 >= 6;
      std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
      for (std::int32_t i = 0; i < block; ++i) in[i] = silent ? 0.0f : sample(random);
      if (b % 10 == 0) instance.sendStatus(renderer.signalPin, PinStatus::Streaming, 0);
      // Every seventh block from block 3, the first list input gets a random entry and a OneChange
      // status.
      if (!instance.listInputs().empty() && b % 7 == 3) {
        const std::size_t pin = instance.listInputs()[0];
        instance.setListEntry(pin, static_cast<std::int16_t>(uniform(
            random, 0, std::max(0, static_cast<std::int32_t>(instance.pins()[pin].listEntries.size()) - 1))));
        instance.sendStatus(pin, PinStatus::OneChange, 0);
      }
      // Splits the block at a random point from 0 to block, so either call may have a count of 0.
      const std::int32_t cut = uniform(random, 0, block);
      // The counters are read just around the two processing calls, so only allocations and
      // blocking calls made inside them count.
      const std::uint64_t allocationsBefore = context.allocations();
      const std::uint64_t blockingBefore = context.blockingCalls ? context.blockingCalls() : 0;
      instance.process(0, cut);
      instance.process(cut, block - cut);
      allocations += context.allocations() - allocationsBefore;
      if (context.blockingCalls) blockingCalls += context.blockingCalls() - blockingBefore;
      clock += block;
    }
    // Forbidden requests are tallied by the instance checks over the whole round, including the
    // open in the constructor.
    if (renderer.checks.tally().forbiddenRequests > 0)
      report.fail(std::to_string(renderer.checks.tally().forbiddenRequests) +
                  " host requests the interface does not define inside processing calls (the first: request " +
                  std::to_string(renderer.checks.tally().firstForbiddenOpcode) + ")");
  }
  if (allocations > 0) report.fail(std::to_string(allocations) + " heap allocations inside processing calls");
  if (blockingCalls > 0)
    report.note("warning: " + std::to_string(blockingCalls) +
                " calls that can block (locks, waits, sleeps) inside processing calls");
}

// ---- Floating-point mode ------------------------------------------------

// The calling thread with `bits` set in MXCSR for the scope, as a host that
// runs its audio thread in another mode leaves it; the thread's own control
// back at the end.
class ThreadMode {
public:
  // Only MXCSR changes, with the bits ORed into the saved mode; the saved x87 word is written back
  // unchanged.
  explicit ThreadMode(std::uint32_t bits) : saved(readFloatingPointControl()) {
    writeFloatingPointControl({saved.mxcsr | bits, saved.x87});
  }
  // Restores both words saved at construction. Copying is deleted, so the restore happens exactly
  // once per scope.
  ~ThreadMode() { writeFloatingPointControl(saved); }
  ThreadMode(const ThreadMode&) = delete;
  ThreadMode& operator=(const ThreadMode&) = delete;

private:
  FloatingPointControl saved;
};

// Renders with the host's thread in flush-to-zero and denormals-are-zero, and
// in rounding toward zero, as many hosts run their audio thread, against the
// default mode. Every call must hand the thread back its mode (the runner
// checks that after every test); output that differs is a warning, since a
// module need not promise its bits.
void floatingPointMode(const ValidationContext& context, Random& random, TestReport& report) {
  const struct {
    const char* name;
    std::uint32_t bits;
  } modes[] = {{"flush-to-zero and denormals-are-zero", 0x8000u | 0x0040u}, {"rounding toward zero", 0x6000u}};
  const std::int32_t block = 256;
  const std::size_t length = 40 * block;
  std::vector<float> impulse(length, 0.0f), subnormal(length, 0.0f);
  impulse[0] = 1.0f;
  // Sets every third sample to one of two subnormal values, of opposite signs, alternating by
  // index parity; all other samples are zero.
  for (std::size_t i = 0; i < length; i += 3) subnormal[i] = i % 2 ? 1e-40f : -3e-39f;
  const std::vector<std::pair<std::string, std::vector<float>>> signals = {
      {"an impulse decaying", impulse}, {"noise", noise(random, length)}, {"subnormal input", subnormal}};
  HostedInstance probe(context.library, block, false);
  // One warning per mode over the whole test, given at that mode's first difference.
  bool warned[std::size(modes)] = {};
  for (int round = 0; round < 2 * context.strictness; ++round) {
    const Setting setting = randomSetting(probe, random, round % 2 ? 96000.0f : 44100.0f, block);
    for (const auto& [signalName, signal] : signals) {
      // The reference, rendered in the thread's default mode on an instance of its own.
      const std::vector<float> expected = Renderer(context.library, setting, false, false).render(signal, report);
      for (std::size_t m = 0; m < std::size(modes); ++m) {
        std::vector<float> out;
        {
          // The mode covers construction, open and rendering, and is restored before the
          // comparison.
          const ThreadMode mode(modes[m].bits);
          out = Renderer(context.library, setting, false, false).render(signal, report);
        }
        // Finds the first bitwise difference. Both vectors have the signal's length, so the ranges
        // match.
        const auto differs = std::mismatch(expected.begin(), expected.end(), out.begin(), [](float a, float b) {
          return std::memcmp(&a, &b, sizeof a) == 0;
        });
        if (differs.first == expected.end() || warned[m]) continue;
        warned[m] = true;
        report.note("warning: with the host's thread in " + std::string(modes[m].name) + ", the output differs from the default mode's from sample " +
                    std::to_string(differs.first - expected.begin()) + " on (" + describeSample(*differs.second) +
                    " instead of " + describeSample(*differs.first) + "; " + signalName + ", sample rate " +
                    describeFloat(setting.sampleRate) + ")");
      }
    }
  }
}

} // namespace

void TestReport::fail(const std::string& message) {
  // A message equal to any line already present, failure or note, is dropped without being
  // counted.
  if (std::find(lines.begin(), lines.end(), message) != lines.end()) return; // said already
  // Only the first five failures are shown; the sixth adds a marker, and later ones are only
  // counted.
  if (++failures <= 5) lines.push_back(message);
  else if (failures == 6) lines.push_back("(further failures not shown)");
}

void TestReport::note(const std::string& message) { lines.push_back(message); }

void TestReport::skip(const std::string& reason) {
  // Marks the test as skipped while keeping its reason as a line.
  skipping = true;
  lines.push_back(reason);
}

const std::vector<ValidationTest>& validationTests() {
  // Built once, on the first call, and returned in the order listed here.
  static const std::vector<ValidationTest> tests = {
      {"Binary", binary}, {"Identity", identity}, {"Lifecycle", lifecycle},
      {"Grid", grid},     {"Fuzz", fuzz},         {"Output", output},
      {"Run cycle", runCycle}, {"Real-time safety", realTimeSafety},
      {"Floating-point mode", floatingPointMode},
  };
  return tests;
}
