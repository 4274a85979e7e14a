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

double RatioTableReporter::nsPerSample(const std::string& name, std::int32_t blockSize) const {
  const auto found = nsPerBlock.find({name, blockSize});
  return found == nsPerBlock.end() ? std::numeric_limits<double>::quiet_NaN()
                                   : found->second / blockSize;
}

void RatioTableReporter::printTable(const char* buildName) const {
  if (nsPerBlock.empty()) return; // nothing ran
  const struct {
    const char* name;
    const char* heading;
  } columns[] = {
      {benchmarkName::engaged, "engaged"},
      {benchmarkName::disengaged, "disengaged"},
      {benchmarkName::tail, "tail"},
      {benchmarkName::decayingSilence, "decaying"},
      {benchmarkName::plainFloatPeer, "peer"},
  };
  std::printf("\n%s: time per sample as a ratio to the floor kernel's at the same block size"
              " (%s time)\n",
              buildName, timedByWallClock ? "wall-clock" : "CPU");
  std::printf("%6s %9s", "block", "floor ns");
  for (const auto& column : columns) std::printf(" %10s", column.heading);
  std::printf(" %17s\n", "decaying/engaged");
  for (std::int32_t blockSize : blockSizes) {
    const double floor = nsPerSample(benchmarkName::floorKernel, blockSize);
    if (std::isnan(floor)) continue; // not run
    std::printf("%6d %9.3f", blockSize, floor);
    for (const auto& column : columns)
      std::printf(" %10.3f", nsPerSample(column.name, blockSize) / floor);
    std::printf(" %17.3f\n", nsPerSample(benchmarkName::decayingSilence, blockSize) /
                                 nsPerSample(benchmarkName::engaged, blockSize));
  }
  std::printf("engaged, disengaged: processMain filtering or copying noise; tail: processTail;\n"
              "decaying: zeros after an impulse, every memory subnormal; peer: plain-float bank\n");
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
    const double ratio =
        nsPerSample(goal.name, goal.blockSize) / nsPerSample(goal.reference, goal.blockSize);
    const char* verdict = std::isnan(ratio) ? "not measured" : ratio <= goal.limit ? "met" : "missed";
    std::printf("goal %-52s %6.3f  %s\n", goal.text, ratio, verdict);
  }
}
