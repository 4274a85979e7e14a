// The VST3 plugin's process, loaded from the build's bundle (VST3_BUNDLE)
// as a DAW loads it, against the DSP core's voice alone: each filtering
// noise with the vowel A, one block per call into buffers set up once, per
// channel. The mono plugin, the stereo plugin (its time halved), and the mono
// plugin given a parameter point in the middle of every block, which splits
// each block in two. A table of the ratios follows Google Benchmark's report.
//
// Benchmarks report; they never fail.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/reference_kernels.h"
#include "dsp/vowel_filter_voice.h"
#include "plugin/controls.h"
#include "plugin/identifiers.h"
#include "tests/vst3/vst3_host.h"

namespace {

constexpr float sampleRate = 44100.0f;
constexpr std::int16_t vowelA = 1;
constexpr std::int32_t vst3BlockSizes[] = {64, 1024};

namespace name {
constexpr const char* voice = "core_voice";
constexpr const char* mono = "vst3_mono";
constexpr const char* stereo = "vst3_stereo";
constexpr const char* monoPointEveryBlock = "vst3_mono_point_every_block";
} // namespace name

// The channel count each benchmark's time is divided by.
std::map<std::string, int> channelsOf = {{name::voice, 1}, {name::mono, 1}, {name::stereo, 2},
                                         {name::monoPointEveryBlock, 1}};

void coreVoice(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  VowelFilterVoice voice(sampleRate);
  voice.setVowel(vowelA);
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    voice.process(in.data(), out.data(), blockSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

// A block's parameter changes as a DAW hands them over: one queue of Glide
// holding one point in the middle of the block, or no queue at all. Made
// once; the plugin only reads it.
struct BenchQueue {
  static v3_result V3_API queryInterface(void*, const v3_tuid, void** object) {
    *object = nullptr;
    return V3_NO_INTERFACE;
  }
  static std::uint32_t V3_API counted(void*) { return 1; }
  static v3_param_id V3_API id(void*) { return glideParameter; }
  static std::int32_t V3_API count(void*) { return 1; }
  static v3_result V3_API point(void* self, std::int32_t index, std::int32_t* offset, double* value) {
    if (index != 0) return V3_INVALID_ARG;
    *offset = static_cast<BenchQueue*>(self)->offset;
    *value = 0.0;
    return V3_OK;
  }
  static v3_result V3_API add(void*, std::int32_t, double, std::int32_t*) { return V3_NOT_IMPLEMENTED; }
  static constexpr v3_param_value_queue_cpp table = {{queryInterface, counted, counted}, {id, count, point, add}};
  const v3_param_value_queue_cpp* vtable = &table;
  std::int32_t offset;
};

struct BenchChanges {
  static std::int32_t V3_API count(void* self) { return static_cast<BenchChanges*>(self)->queue != nullptr; }
  static v3_param_value_queue** V3_API queueAt(void* self, std::int32_t index) {
    BenchQueue* queue = static_cast<BenchChanges*>(self)->queue;
    return index == 0 && queue != nullptr ? static_cast<v3_param_value_queue**>(static_cast<void*>(&queue->vtable))
                                          : nullptr;
  }
  static v3_param_value_queue** V3_API add(void*, v3_param_id*, std::int32_t*) { return nullptr; }
  static constexpr v3_param_changes_cpp table = {
      {BenchQueue::queryInterface, BenchQueue::counted, BenchQueue::counted}, {count, queueAt, add}};
  const v3_param_changes_cpp* vtable = &table;
  BenchQueue* queue;
};

// The plugin's process over noise, vowel A (its default), glide 0: one block
// of `blockSize` per call on each of `identity`'s channels, a Glide point of
// 0 in the middle of every block with `pointEveryBlock`.
void vst3Process(benchmark::State& state, const PluginIdentity* identity, bool pointEveryBlock) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  Vst3Module module(VST3_BUNDLE);
  if (!module.loaded()) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  v3_class_info info = {};
  std::int32_t index = 0;
  for (; index < v3_cpp_obj(module.factory)->num_classes(module.factory); ++index)
    if (v3_cpp_obj(module.factory)->get_class_info(module.factory, index, &info) == V3_OK &&
        std::strcmp(info.name, identity->name) == 0)
      break;
  Vst3Instance instance(module, info.class_id);
  if (!instance.created() || instance.start(sampleRate, blockSize) != V3_OK) {
    state.SkipWithError("the plugin did not start");
    return;
  }
  const std::vector<float> noise = benchmarkNoise(blockSize);
  std::vector<std::vector<float>> in(static_cast<std::size_t>(identity->channelCount), noise);
  std::vector<std::vector<float>> out(in.size(), std::vector<float>(noise.size()));
  std::vector<float*> inputs, outputs;
  for (std::size_t c = 0; c < in.size(); ++c) inputs.push_back(in[c].data()), outputs.push_back(out[c].data());
  v3_audio_bus_buffers inBus = {}, outBus = {};
  inBus.num_channels = outBus.num_channels = identity->channelCount;
  inBus.channel_buffers_32 = inputs.data();
  outBus.channel_buffers_32 = outputs.data();
  BenchQueue queue{&BenchQueue::table, blockSize / 2};
  BenchChanges changes{&BenchChanges::table, pointEveryBlock ? &queue : nullptr};
  v3_process_data data = {};
  data.process_mode = V3_REALTIME;
  data.symbolic_sample_size = V3_SAMPLE_32;
  data.nframes = blockSize;
  data.num_input_buses = data.num_output_buses = 1;
  data.inputs = &inBus;
  data.outputs = &outBus;
  data.input_params = static_cast<v3_param_changes**>(static_cast<void*>(&changes.vtable));
  for (auto _ : state) {
    v3_cpp_obj(instance.processor)->process(instance.processor, &data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize * identity->channelCount);
}

// Google Benchmark's console report, then each benchmark's time per sample
// of one channel against the voice's, and the goals.
class Vst3TableReporter : public benchmark::ConsoleReporter {
public:
  Vst3TableReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> kept;
    for (const Run& run : runs) {
      const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == fastestRepetition;
      const bool only = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!fastest && !only) continue;
      kept.push_back(run);
      if (run.error_occurred) continue;
      const double time = timedByWallClock ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
      const double ns = time * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string& function = run.run_name.function_name;
      const std::int32_t blockSize = std::stoi(run.run_name.args);
      nsPerChannelSample[{function, blockSize}] = ns / blockSize / channelsOf[function];
    }
    if (!kept.empty()) ConsoleReporter::ReportRuns(kept);
  }

  void printTable() const {
    std::printf("\nThe VST3 plugin's process against the DSP core's voice alone, filtering noise: time per sample\n"
                "of one channel (%s time), and ratios\n",
                timedByWallClock ? "wall-clock" : "CPU");
    std::printf("%6s %9s %9s %9s %12s %13s %16s %12s\n", "block", "voice ns", "mono ns", "stereo ns", "mono/voice",
                "stereo/voice", "stereo/mono", "point/mono");
    for (std::int32_t blockSize : vst3BlockSizes) {
      const double voice = at(name::voice, blockSize), mono = at(name::mono, blockSize),
                   stereo = at(name::stereo, blockSize), point = at(name::monoPointEveryBlock, blockSize);
      std::printf("%6d %9.3f %9.3f %9.3f %12.3f %13.3f %16.3f %12.3f\n", blockSize, voice, mono, stereo,
                  mono / voice, stereo / voice, stereo / mono, point / mono);
    }
    std::printf("voice: VowelFilterVoice::process alone; mono, stereo: the plugin's process through its\n"
                "interface, the stereo plugin's time per channel; point: the mono plugin given a Glide point in\n"
                "the middle of every block, which it splits there\n");
    for (std::int32_t blockSize : vst3BlockSizes)
      for (const char* measured : {name::mono, name::stereo}) {
        const double ratio = at(measured, blockSize) / at(name::voice, blockSize);
        std::printf("goal %s per channel, block %d: at most 1.05 x the voice  %6.3f  %s\n",
                    measured == name::mono ? "mono  " : "stereo", blockSize, ratio,
                    std::isnan(ratio) ? "not measured" : ratio <= 1.05 ? "met" : "missed");
      }
  }

private:
  double at(const char* function, std::int32_t blockSize) const {
    const auto found = nsPerChannelSample.find({function, blockSize});
    return found == nsPerChannelSample.end() ? std::nan("") : found->second;
  }

  std::map<std::pair<std::string, std::int32_t>, double> nsPerChannelSample;
};

void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  const std::vector<benchmark::internal::Benchmark*> registered = {
      RegisterBenchmark(name::voice, coreVoice),
      RegisterBenchmark(name::mono, vst3Process, &monoPlugin, false),
      RegisterBenchmark(name::stereo, vst3Process, &stereoPlugin, false),
      RegisterBenchmark(name::monoPointEveryBlock, vst3Process, &monoPlugin, true),
  };
  for (benchmark::internal::Benchmark* b : registered) {
    for (std::int32_t blockSize : vst3BlockSizes) b->Arg(blockSize);
    b->ComputeStatistics(fastestRepetition, fastest);
    if (timedByWallClock) b->UseRealTime();
  }
}

} // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Vst3TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable();
  benchmark::Shutdown();
  return 0;
}
