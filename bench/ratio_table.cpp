#include "ratio_table.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

struct Goal {
  const char* text;
  const char* name;      // measured benchmark
  const char* reference; // per sample, against this one
  std::int32_t blockSize;
  double limit;
};

const Goal goals[] = {
    {"engaged, block 16: at most 1.25 x floor", benchmarkName::engaged,
     benchmarkName::floorKernel, 16, 1.25},
    {"engaged, block 64: at most 1.3 x floor", benchmarkName::engaged,
     benchmarkName::floorKernel, 64, 1.3},
    {"engaged, block 1024: at most 1.12 x floor", benchmarkName::engaged,
     benchmarkName::floorKernel, 1024, 1.12},
    {"disengaged, block 1024: at most 0.1 x floor", benchmarkName::disengaged,
     benchmarkName::floorKernel, 1024, 0.1},
    {"decaying silence, block 64: at most 1.3 x engaged", benchmarkName::decayingSilence,
     benchmarkName::engaged, 64, 1.3},
    {"decaying silence, block 256: at most 1.3 x engaged", benchmarkName::decayingSilence,
     benchmarkName::engaged, 256, 1.3},
    {"decaying silence, block 1024: at most 1.3 x engaged", benchmarkName::decayingSilence,
     benchmarkName::engaged, 1024, 1.3},
    {"LV2 run, block 16: at most 1.05 x engaged", benchmarkName::lv2Run, benchmarkName::engaged, 16, 1.05},
    {"LV2 run, block 64: at most 1.05 x engaged", benchmarkName::lv2Run, benchmarkName::engaged, 64, 1.05},
    {"LV2 run, block 1024: at most 1.05 x engaged", benchmarkName::lv2Run, benchmarkName::engaged, 1024, 1.05},
    {"LV2 run gliding, block 16: at most 1.5 x engaged", benchmarkName::lv2RunGliding, benchmarkName::engaged, 16,
     1.5},
    {"LV2 run gliding, block 64: at most 1.5 x engaged", benchmarkName::lv2RunGliding, benchmarkName::engaged, 64,
     1.5},
    {"LV2 run gliding, block 1024: at most 1.5 x engaged", benchmarkName::lv2RunGliding, benchmarkName::engaged,
     1024, 1.5},
    {"LV2 run, glide set, block 16: at most 1.05 x engaged", benchmarkName::lv2RunGlideSet, benchmarkName::engaged,
     16, 1.05},
    {"LV2 run, glide set, block 64: at most 1.05 x engaged", benchmarkName::lv2RunGlideSet, benchmarkName::engaged,
     64, 1.05},
    {"LV2 run, glide set, block 1024: at most 1.05 x engaged", benchmarkName::lv2RunGlideSet,
     benchmarkName::engaged, 1024, 1.05},
};

// Block 16, where a quiet call's requests weigh most.
constexpr std::int32_t smallestBlock = 16;

} // namespace

void RatioTableReporter::ReportRuns(const std::vector<Run>& runs) {
  std::vector<Run> kept;
  for (const Run& run : runs) {
    const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == fastestRepetition;
    const bool only = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
    if (!fastest && !only) continue;
    kept.push_back(run);
    if (run.error_occurred) continue;
    const double time = timedByWallClock ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
    const double ns = time * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    nsPerBlock[{run.run_name.function_name, std::stoi(run.run_name.args)}] = ns;
  }
  if (!kept.empty()) ConsoleReporter::ReportRuns(kept);
}

// Whether this program has the benchmark: the LV2 plugin's is native only.
bool RatioTableReporter::ran(const std::string& name) const {
  for (const auto& measured : nsPerBlock)
    if (measured.first.first == name) return true;
  return false;
}

double RatioTableReporter::nsPerSample(const std::string& name, std::int32_t blockSize) const {
  const auto found = nsPerBlock.find({name, blockSize});
  return found == nsPerBlock.end() ? std::numeric_limits<double>::quiet_NaN()
                                   : found->second / blockSize;
}

void RatioTableReporter::printTable(const char* buildName) const {
  if (nsPerBlock.empty()) return; // nothing ran
  struct Column {
    const char* name;
    const char* heading;
  };
  std::vector<Column> columns = {
      {benchmarkName::engaged, "engaged"},
      {benchmarkName::disengaged, "disengaged"},
      {benchmarkName::tail, "tail"},
      {benchmarkName::decayingSilence, "decaying"},
      {benchmarkName::plainFloatPeer, "peer"},
  };
  const bool lv2 = ran(benchmarkName::lv2Run);
  if (lv2) {
    columns.push_back({benchmarkName::lv2Run, "LV2 run"});
    columns.push_back({benchmarkName::lv2RunGlideSet, "glide set"});
    columns.push_back({benchmarkName::lv2RunGliding, "gliding"});
  }
  std::printf("\n%s: time per sample as a ratio to the floor kernel's at the same block size"
              " (%s time)\n",
              buildName, timedByWallClock ? "wall-clock" : "CPU");
  std::printf("%6s %9s", "block", "floor ns");
  for (const auto& column : columns) std::printf(" %10s", column.heading);
  std::printf(" %17s", "decaying/engaged");
  if (lv2) std::printf(" %15s %17s", "LV2 run/engaged", "gliding/engaged");
  std::printf("\n");
  for (std::int32_t blockSize : blockSizes) {
    const double floor = nsPerSample(benchmarkName::floorKernel, blockSize);
    if (std::isnan(floor)) continue; // not run
    std::printf("%6d %9.3f", blockSize, floor);
    for (const auto& column : columns)
      std::printf(" %10.3f", nsPerSample(column.name, blockSize) / floor);
    std::printf(" %17.3f", nsPerSample(benchmarkName::decayingSilence, blockSize) /
                               nsPerSample(benchmarkName::engaged, blockSize));
    if (lv2)
      std::printf(" %15.3f %17.3f",
                  nsPerSample(benchmarkName::lv2Run, blockSize) / nsPerSample(benchmarkName::engaged, blockSize),
                  nsPerSample(benchmarkName::lv2RunGliding, blockSize) /
                      nsPerSample(benchmarkName::engaged, blockSize));
    std::printf("\n");
  }
  std::printf("engaged, disengaged: processMain filtering or copying noise; tail: processTail;\n"
              "decaying: zeros after an impulse, every memory subnormal; peer: plain-float bank%s\n",
              lv2 ? ";\nLV2 run: the LV2 plugin's run through lilv, filtering noise with glide 0; glide set: with\n"
                    "a glide of 30 ms and nothing changing; gliding: the vowel moved between A and OO every\n"
                    "100 ms with a glide of 1 s, so that every sample glides"
                  : "");
  // A quiet call's requests, answered by this project's host: the calls of a
  // module that makes just them, less those of one that makes none.
  const double decaying = nsPerSample(benchmarkName::decayingSilence, smallestBlock) * smallestBlock;
  const double requests = (nsPerSample(benchmarkName::quietCallRequests, smallestBlock) -
                           nsPerSample(benchmarkName::emptyCall, smallestBlock)) *
                          smallestBlock;
  std::printf("decaying silence, block %d: %.1f ns per call: the module's own work %.1f ns, the host"
              " requests of a quiet call (sample clock, status, sleep) %.1f ns\n",
              smallestBlock, decaying, decaying - requests, requests);
  for (const Goal& goal : goals) {
    if (!ran(goal.name)) continue; // not a benchmark of this program
    const double ratio =
        nsPerSample(goal.name, goal.blockSize) / nsPerSample(goal.reference, goal.blockSize);
    const char* verdict = std::isnan(ratio) ? "not measured" : ratio <= goal.limit ? "met" : "missed";
    std::printf("goal %-52s %6.3f  %s\n", goal.text, ratio, verdict);
  }
}

void RatioTableReporter::printCoreGlideTable() const {
  namespace name = coreGlideBenchmarkName;
  if (!ran(name::steady)) return;
  std::printf("\nThe DSP core's voice alone, filtering noise: time per sample against the floor kernel,"
              " and against the steady voice; goal: gliding at most 1.5 x steady\n");
  std::printf("%6s %9s %8s %8s %11s %10s %15s %14s\n", "block", "floor ns", "steady", "gliding", "glide 20ms",
              "fade 20ms", "gliding/steady", "fading/steady");
  for (std::int32_t blockSize : blockSizes) {
    const double floor = nsPerSample(benchmarkName::floorKernel, blockSize);
    const double steady = nsPerSample(name::steady, blockSize);
    if (std::isnan(floor) || std::isnan(steady)) continue;
    std::printf("%6d %9.3f %8.3f %8.3f %11.3f %10.3f %15.3f %14.3f\n", blockSize, floor, steady / floor,
                nsPerSample(name::gliding, blockSize) / floor, nsPerSample(name::glidingEvery20ms, blockSize) / floor,
                nsPerSample(name::fading, blockSize) / floor, nsPerSample(name::gliding, blockSize) / steady,
                nsPerSample(name::fading, blockSize) / steady);
  }
  std::printf("steady: vowel A; gliding: the vowel moved between A and OO every 100 ms with a glide of 10 s,\n"
              "so that every sample glides; glide 20ms: moved every 20 ms with a glide of 20 ms; fade 20ms:\n"
              "switched on and off every 20 ms with a glide of 20 ms, so that every sample fades\n");
}

void RatioTableReporter::printClapTable() const {
  if (!ran(clapBenchmarkName::mono)) return;
  namespace core = coreGlideBenchmarkName;
  std::printf("\nThe CLAP plugins' process, filtering noise on A: time per sample of each channel against the"
              " voice alone (steady); goal: at most 1.05 x the voice at blocks 64 and 1024\n");
  std::printf("%6s %9s %10s %13s %15s\n", "block", "voice ns", "mono/voice", "stereo/voice", "stereo/mono");
  for (std::int32_t blockSize : blockSizes) {
    const double voice = nsPerSample(core::steady, blockSize);
    const double mono = nsPerSample(clapBenchmarkName::mono, blockSize);
    const double stereo = nsPerSample(clapBenchmarkName::stereo, blockSize) / 2; // per channel
    if (std::isnan(voice) || std::isnan(mono)) continue;
    std::printf("%6d %9.3f %10.3f %13.3f %15.3f\n", blockSize, voice, mono / voice, stereo / voice, stereo / mono);
  }
  std::printf("mono: the mono plugin's process, one channel a call; stereo: the stereo plugin's, two channels a\n"
              "call, its time halved; the voice: VowelFilterVoice::process alone on the same noise\n");
  for (const std::int32_t blockSize : {64, 1024})
    for (const bool stereo : {false, true}) {
      const double ratio =
          nsPerSample(stereo ? clapBenchmarkName::stereo : clapBenchmarkName::mono, blockSize) / (stereo ? 2 : 1) /
          nsPerSample(core::steady, blockSize);
      const char* verdict = std::isnan(ratio) ? "not measured" : ratio <= 1.05 ? "met" : "missed";
      char text[80];
      std::snprintf(text, sizeof text, "CLAP %s per channel, block %d: at most 1.05 x the voice",
                    stereo ? "stereo" : "mono", blockSize);
      std::printf("goal %-52s %6.3f  %s\n", text, ratio, verdict);
    }
}
