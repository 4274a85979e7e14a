#pragma once
// Google Benchmark's console report, followed by the table the goals are read
// from: each benchmark's time per sample as a ratio to the floor kernel's at
// the same block size, all measured in one run of one program.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The block sizes every benchmark runs at: the table's rows.
inline constexpr std::int32_t blockSizes[] = {16, 32, 64, 256, 1024};

// The benchmarks' names, shared by their registration and the table.
namespace benchmarkName {
constexpr const char* floorKernel = "floor_kernel";
constexpr const char* engaged = "processMain_engaged";
constexpr const char* disengaged = "processMain_disengaged";
constexpr const char* tail = "processTail";
constexpr const char* decayingSilence = "decaying_silence";
constexpr const char* plainFloatPeer = "plain_float_peer";
// Calls of a module that makes the requests of one quiet call while settling
// (the sample clock, the output's status, sleep), and of one that makes none.
constexpr const char* quietCallRequests = "quiet_call_requests";
constexpr const char* emptyCall = "empty_call";
// The LV2 plugin's run through lilv, filtering noise; in 64-bit Linux builds:
// with glide 0, with a glide set and nothing changing, and gliding on every
// sample (the vowel moved every 100 ms, the glide 1 s).
constexpr const char* lv2Run = "lv2_run_engaged";
constexpr const char* lv2RunGlideSet = "lv2_run_glide_set";
constexpr const char* lv2RunGliding = "lv2_run_gliding";
} // namespace benchmarkName

// The DSP core's voice (dsp/vowel_filter_voice.h) alone, filtering noise:
// steady, gliding and fading (vowel_filter_bench.cpp, registerCoreGlideBenchmarks).
namespace coreGlideBenchmarkName {
constexpr const char* steady = "core_voice_steady";
constexpr const char* gliding = "core_voice_gliding";
constexpr const char* glidingEvery20ms = "core_voice_glide_20ms_every_20ms";
constexpr const char* fading = "core_voice_fade_20ms_every_20ms";
} // namespace coreGlideBenchmarkName

// The CLAP plugins' process through a CLAP host, filtering noise with the
// vowel A (vowel_filter_bench.cpp, clapRun): mono, and stereo, whose time
// per block covers both channels.
namespace clapBenchmarkName {
constexpr const char* mono = "clap_process_mono";
constexpr const char* stereo = "clap_process_stereo";
} // namespace clapBenchmarkName

// Windows counts a process's CPU time in scheduler ticks (about 16 ms): there
// the benchmarks are timed by the wall clock, elsewhere by CPU time, which
// other work on a busy machine disturbs less.
#if defined(_WIN32)
constexpr bool timedByWallClock = true;
#else
constexpr bool timedByWallClock = false;
#endif

// The statistic the table takes of a benchmark's repetitions: the fastest.
// Other work on a shared machine only ever slows a repetition down, and on
// the machines measured here it slowed whole repetitions by up to a quarter,
// more than the medians of nine could hide.
constexpr const char* fastestRepetition = "fastest";
inline double fastest(const std::vector<double>& times) {
  double best = times.empty() ? 0.0 : times[0];
  for (double time : times) best = time < best ? time : best;
  return best;
}

class RatioTableReporter : public benchmark::ConsoleReporter {
public:
  RatioTableReporter() : ConsoleReporter(OO_Tabular) {}

  // Shows and keeps the time per block of each benchmark and block size: the
  // fastest of the repetitions when there are several, else the one run's.
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the ratio table and how each goal fares; reports, never fails.
  void printTable(const char* buildName) const;
  // The core voice's table: gliding and fading against steady.
  void printCoreGlideTable() const;
  // The CLAP plugins' table: each one's time per channel against the voice
  // alone, and the stereo plugin's per channel against the mono one's.
  void printClapTable() const;

private:
  bool ran(const std::string& name) const;
  double nsPerSample(const std::string& name, std::int32_t blockSize) const;

  std::map<std::pair<std::string, std::int32_t>, double> nsPerBlock;
};
