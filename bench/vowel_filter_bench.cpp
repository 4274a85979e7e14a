// Benchmarks of the vowel filter's processing routines, run as a host runs
// them, against the floor kernel and a plain-float peer built into the same
// program, and driven by the project's host as modhost drives them. Win32:
// the routines are the real DLL's, loaded from beside this program (the bank
// linked in here only tunes the references). Elsewhere they are linked in.
// Where the build has the LV2 plugin (LV2_BUNDLE), its run too, through lilv
// as an LV2 host calls it; where it has the CLAP plugins (CLAP_FILE), their
// process, through the tests' CLAP host as a DAW calls it.
//
// Benchmarks report; they never fail. Timings of a 32-bit program mean
// something only where 32-bit programs run natively (scripts/run-benchmarks).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/reference_kernels.h"
#include "frame/module_base.h"
#include "host_kit/failure.h"
#include "host_kit/hosted_instance.h"
#include "dsp/formant_filter_bank.h"
#include "dsp/vowel_filter_voice.h"
#if defined(LV2_BUNDLE)
#include "tests/lv2/lilv_host.h"
#endif
#if defined(CLAP_FILE)
#include "plugin/identifiers.h"
#include "tests/clap/clap_host.h"
#endif

namespace {

constexpr std::int16_t vowelOff = 0;
constexpr std::int16_t vowelA = 1;

constexpr float sampleRate = 44100.0f;

// The module's library: the DLL beside this program, loaded as modhost loads
// one, or the module linked in. Throws HostFailure when the DLL cannot be used.
const ModuleLibrary& moduleLibrary() {
#if defined(_WIN32)
  static const ModuleLibrary library = openModuleLibrary("vowel_filter.dll");
#else
  static const ModuleLibrary library{getModuleProperties, makeModule, {}};
#endif
  return library;
}

// Calls `instance`, which is open, with whole blocks of `blockSize` samples.
void runBlocks(benchmark::State& state, HostedInstance& instance, std::int32_t blockSize) {
  for (auto _ : state) {
    instance.process(0, blockSize);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

// A vowel filter run by the project's host, one block of `blockSize` samples
// per call, never granted sleep so that every call reaches the module. `vowel`
// 0 ("Off") copies the input; any other vowel engages the filter at open.
class HostedFilter {
public:
  HostedFilter(std::int16_t vowel, std::int32_t blockSize)
      : instance(moduleLibrary(), blockSize, false), blockSize(blockSize) {
    instance.setListEntry(pin("Vowel"), vowel);
    instance.open(sampleRate);
    instance.beginBlock(0);
  }

  // The first samples of the input buffer; the rest keep theirs.
  void setInput(const std::vector<float>& samples) {
    std::copy(samples.begin(), samples.end(), instance.buffer(pin("In")));
  }
  void run(std::int32_t count) { instance.process(0, count); }
  void runBlocks(benchmark::State& state) { ::runBlocks(state, instance, blockSize); }

private:
  std::size_t pin(const char* name) const {
    const std::vector<PinInfo>& pins = instance.pins();
    return static_cast<std::size_t>(
        std::find_if(pins.begin(), pins.end(), [&](const PinInfo& p) { return p.name == name; }) -
        pins.begin());
  }

  HostedInstance instance;
  std::int32_t blockSize;
};

// A module (In, Out) on the frame whose every call makes the host requests
// the vowel filter makes on each quiet call while settling, and nothing else:
// the sample clock, Out's status, sleep. With `makesRequests` false its calls
// do nothing at all. Its routine is the bare function, without the frame's
// floating-point mode guard, whose register accesses would overlap the
// requests and hide part of their cost: the difference of the two modules'
// calls is what the requests cost.
template <bool makesRequests> class RequestModule final : public ModuleBase {
public:
  using ModuleBase::ModuleBase;

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index < 0 || index > 1) return false;
    if (index == 0) describePin(description, &in, PinDirection::In, PinDatatype::Audio, "In");
    else describePin(description, &out, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  }
  void open() override {
    ModuleBase::open();
    setProcessRoutine({process, 0, 0, 0});
  }

  static ModuleRecord* MODULE_ABI make(std::int32_t, std::int32_t, HostCallback callback, void* hostData) {
    return &(new RequestModule(callback, hostData))->getRecord();
  }

private:
  ~RequestModule() override = default;

  static void MODULE_ABI process(ModuleBase* module, std::int32_t, std::int32_t) {
    if (!makesRequests) return;
    if (const Pin* pin = module->getPin(1)) pin->sendStatus(module->sampleClock(), PinStatus::OneChange);
    module->callHost(HostRequest::Sleep);
  }

  float* in = nullptr;
  float* out = nullptr;
};

template <bool makesRequests> void requestCalls(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  HostedInstance instance({nullptr, RequestModule<makesRequests>::make, {}}, blockSize, false);
  instance.open(sampleRate);
  instance.beginBlock(0);
  runBlocks(state, instance, blockSize);
}

const char* buildName() {
#if defined(_WIN32)
  return "Win32 (vowel_filter.dll)";
#elif defined(__i386__)
  return "linux32 (-m32)";
#else
  return "native 64-bit";
#endif
}

bool outputMemoriesSubnormal(const FormantFilterBank& bank) {
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k)
    if (std::fabs(bank.y1[k]) >= FLT_MIN || std::fabs(bank.y2[k]) >= FLT_MIN) return false;
  return true;
}

// Zeros after a unit impulse until every output memory of a bank tuned to
// `vowel` is below the smallest normal float. From there the sections do not
// reach zero: they circle among subnormal values for good.
std::int32_t zerosUntilSubnormal(std::int16_t vowel) {
  FormantFilterBank bank;
  bank.tune(vowel, sampleRate);
  bank.mixSample(1.0f);
  std::int32_t zeros = 0;
  for (; !outputMemoriesSubnormal(bank); ++zeros) bank.mixSample(0.0f);
  return zeros;
}

void plainFloatPeer(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank tuned;
  tuned.tune(vowelA, sampleRate);
  PlainFloatBank peer;
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k) {
    BandPassSection& section = peer.sections[k];
    section.b0 = tuned.b0[k];
    section.b1 = tuned.b1[k];
    section.b2 = tuned.b2[k];
    section.a1 = tuned.a1[k];
    section.a2 = tuned.a2[k];
  }
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    peer.process(in.data(), out.data(), blockSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

// processMain over noise, filtering (vowel A) or copying (vowel Off).
void processMain(benchmark::State& state, std::int16_t vowel) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  HostedFilter filter(vowel, blockSize);
  filter.setInput(benchmarkNoise(blockSize));
  filter.runBlocks(state);
}

// processTail over noise: settled by a block of quiet output first, then
// loud, so that every call counts down and asks to sleep.
void processTail(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  HostedFilter filter(vowelA, blockSize);
  for (std::int32_t quiet = 0; quiet <= 1000; quiet += blockSize) filter.run(blockSize);
  filter.setInput(benchmarkNoise(blockSize));
  filter.runBlocks(state);
}

// Zeros into a filter whose memories have decayed below the normal range
// after an impulse: every section computes on subnormal values.
void decayingSilence(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  HostedFilter filter(vowelA, blockSize);
  filter.setInput({1.0f});
  filter.run(1);
  filter.setInput({0.0f});
  for (std::int32_t zeros = 0, needed = zerosUntilSubnormal(vowelA); zeros < needed;
       zeros += blockSize)
    filter.run(blockSize);
  filter.runBlocks(state);
}

#if defined(LV2_BUNDLE)
// The LV2 plugin's run over noise with the vowel A, one block of `blockSize`
// samples per call into buffers connected once, as a host runs it; the glide
// `glide` in ms, and every `changeEvery` samples (0: never) the vowel moved
// between A and OO.
void lv2Run(benchmark::State& state, float glide, std::int32_t changeEvery) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  const LilvBundle bundle;
  if (bundle.plugin == nullptr) {
    state.SkipWithError("the LV2 bundle does not describe the plugin");
    return;
  }
  constexpr float vowelOO = 8;
  PluginInstance instance(bundle, sampleRate);
  instance.vowel = vowelA;
  instance.glide = glide;
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  instance.connectAudio(in.data(), out.data());
  std::int32_t sinceChange = 0;
  for (auto _ : state) {
    sinceChange += blockSize;
    if (changeEvery > 0 && sinceChange >= changeEvery) {
      sinceChange = 0;
      instance.vowel = instance.vowel == vowelA ? vowelOO : vowelA;
    }
    instance.run(static_cast<std::uint32_t>(blockSize));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}
#endif

#if defined(CLAP_FILE)
// A CLAP plugin's process over noise with the vowel A (its default) and
// glide 0, one block of `blockSize` frames of every channel per call into
// buffers of their own, as a DAW's audio thread calls it: the file loaded,
// an instance made, activated and processing, the process record and its
// buffers set up once, no events.
void clapRun(benchmark::State& state, const PluginIdentity* plugin) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  static const ClapFile file(CLAP_FILE);
  ClapInstance instance(file, plugin->clapId);
  if (!instance.activate(sampleRate)) {
    state.SkipWithError("the plugin does not activate");
    return;
  }
  const auto channels = static_cast<std::uint32_t>(plugin->channelCount);
  std::vector<float> noise = benchmarkNoise(blockSize);
  std::vector<std::vector<float>> outs(channels, noise);
  std::vector<float*> in(channels, noise.data()), out;
  for (std::vector<float>& channel : outs) out.push_back(channel.data());
  const clap_input_events_t noEvents = {
      nullptr, [](const clap_input_events_t*) -> std::uint32_t { return 0; },
      [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};
  const clap_output_events_t noRoom = {nullptr,
                                       [](const clap_output_events_t*, const clap_event_header_t*) { return false; }};
  const clap_audio_buffer_t input = {in.data(), nullptr, channels, 0, 0};
  clap_audio_buffer_t output = {out.data(), nullptr, channels, 0, 0};
  clap_process_t block = {0, static_cast<std::uint32_t>(blockSize), nullptr, &input, &output, 1, 1, &noEvents,
                          &noRoom};
  for (auto _ : state) {
    instance.plugin->process(instance.plugin, &block);
    block.steady_time += blockSize;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize * plugin->channelCount);
}
#endif

// The DSP core's voice alone, one block of noise per call: `glide` in ms,
// and every `changeEvery` samples (0: never) the vowel moved between A and
// OO, or with `switching` the filter switched off and on.
void coreVoice(benchmark::State& state, float glide, std::int32_t changeEvery, bool switching) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  constexpr std::int16_t vowelOO = 8;
  VowelFilterVoice voice(sampleRate);
  voice.setGlide(glide);
  voice.setVowel(vowelA);
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  voice.process(in.data(), out.data(), blockSize);
  std::int32_t sinceChange = 0;
  bool changed = false;
  for (auto _ : state) {
    sinceChange += blockSize;
    if (changeEvery > 0 && sinceChange >= changeEvery) {
      sinceChange = 0;
      changed = !changed;
      if (switching) voice.setEnabled(!changed);
      else voice.setVowel(changed ? vowelOO : vowelA);
    }
    voice.process(in.data(), out.data(), blockSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

// The core voice's benchmarks, apart from the module's and the plugin's.
std::vector<benchmark::internal::Benchmark*> registerCoreGlideBenchmarks() {
  using benchmark::RegisterBenchmark;
  namespace name = coreGlideBenchmarkName;
  const auto samples = [](float milliseconds) { return static_cast<std::int32_t>(sampleRate * milliseconds / 1000.0f); };
  return {
      RegisterBenchmark(name::steady, coreVoice, 0.0f, 0, false),
      RegisterBenchmark(name::gliding, coreVoice, VowelFilterVoice::maxGlide, samples(100.0f), false),
      RegisterBenchmark(name::glidingEvery20ms, coreVoice, 20.0f, samples(20.0f), false),
      RegisterBenchmark(name::fading, coreVoice, 20.0f, samples(20.0f), true),
  };
}

void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  std::vector<benchmark::internal::Benchmark*> registered = {
      RegisterBenchmark(benchmarkName::floorKernel, floorKernel, vowelA, sampleRate),
      RegisterBenchmark(benchmarkName::engaged, processMain, vowelA),
      RegisterBenchmark(benchmarkName::disengaged, processMain, vowelOff),
      RegisterBenchmark(benchmarkName::tail, processTail),
      RegisterBenchmark(benchmarkName::decayingSilence, decayingSilence),
      RegisterBenchmark(benchmarkName::plainFloatPeer, plainFloatPeer),
      RegisterBenchmark(benchmarkName::quietCallRequests, requestCalls<true>),
      RegisterBenchmark(benchmarkName::emptyCall, requestCalls<false>),
  };
#if defined(LV2_BUNDLE)
  registered.push_back(RegisterBenchmark(benchmarkName::lv2Run, lv2Run, 0.0f, 0));
  registered.push_back(RegisterBenchmark(benchmarkName::lv2RunGlideSet, lv2Run, 30.0f, 0));
  registered.push_back(RegisterBenchmark(benchmarkName::lv2RunGliding, lv2Run, 1000.0f,
                                         static_cast<std::int32_t>(sampleRate / 10)));
#endif
#if defined(CLAP_FILE)
  registered.push_back(RegisterBenchmark(clapBenchmarkName::mono, clapRun, &monoPlugin));
  registered.push_back(RegisterBenchmark(clapBenchmarkName::stereo, clapRun, &stereoPlugin));
#endif
  for (benchmark::internal::Benchmark* b : registerCoreGlideBenchmarks()) registered.push_back(b);
  for (benchmark::internal::Benchmark* b : registered) {
    for (std::int32_t blockSize : blockSizes) b->Arg(blockSize);
    b->ComputeStatistics(fastestRepetition, fastest);
    if (timedByWallClock) b->UseRealTime();
  }
}

} // namespace

int main(int argc, char** argv) {
  try {
    moduleLibrary();
  } catch (const HostFailure& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable(buildName());
  reporter.printCoreGlideTable();
  reporter.printClapTable();
  benchmark::Shutdown();
  return 0;
}
