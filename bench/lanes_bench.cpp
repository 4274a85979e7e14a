// The channels side by side (dsp/formant_filter_lanes.h): each path's cost
// per channel at 2, 4 and 8 channels, steady and with every lane gliding,
// against the floor kernel and the mono bank's block loop built into the same
// program. Noise through the vowel A at 44.1 kHz, a different stretch of it
// in each channel. Each call is followed by the recovery of non-finite
// memories, as a voice runs it once per call. Native builds only.
//
// Benchmarks report; they never fail.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/reference_kernels.h"
#include "dsp/formant_filter_lanes.h"

namespace {

constexpr std::int16_t vowelA = 1;
constexpr std::int16_t vowelOO = 8;
constexpr float sampleRate = 44100.0f;
constexpr float loudness = 0.0001f;

constexpr std::int32_t laneBlockSizes[] = {16, 64, 1024};
constexpr int channelCounts[] = {2, 4, 8};
// A glide's calls end at its knots, every 64 samples.
constexpr std::int32_t knotInterval = 64;
// Samples after which the benchmark's glide turns back, so that the
// coefficients move for as long as it runs and stay between the two vowels'.
constexpr std::int32_t turnEvery = 8192;

const struct {
  const char* name;
  LanePath path;
} paths[] = {
    {"portable", LanePath::portable},
    {"SSE2", LanePath::sse2},
    {"AVX", LanePath::avx},
    {"AVX-512", LanePath::avx512},
};

// Lanes to a register.
int laneWidth(LanePath path) {
  return path == LanePath::sse2 ? 2 : path == LanePath::avx ? 4 : path == LanePath::avx512 ? 8 : 1;
}

std::string benchmarkName(const char* kind, const char* path, int channels) {
  return std::string(kind) + "_" + path + "_x" + std::to_string(channels);
}
constexpr const char* monoBlockLoop = "mono_block_loop";

FormantFilterBank tuned(std::int16_t vowel) {
  FormantFilterBank bank;
  bank.tune(vowel, sampleRate);
  return bank;
}

// A channel's noise for each lane.
struct ChannelBuffers {
  std::vector<std::vector<float>> in, out;
  std::vector<const float*> inputs;
  std::vector<float*> outputs;

  ChannelBuffers(int channels, std::int32_t blockSize) {
    const std::vector<float> noise = benchmarkNoise(blockSize * channels);
    for (int c = 0; c < channels; ++c) {
      in.emplace_back(noise.begin() + c * blockSize, noise.begin() + (c + 1) * blockSize);
      out.emplace_back(static_cast<std::size_t>(blockSize));
    }
    for (int c = 0; c < channels; ++c) inputs.push_back(in[c].data()), outputs.push_back(out[c].data());
  }
};

FormantFilterLanes lanesOfVowelA() {
  FormantFilterLanes lanes;
  for (int c = 0; c < FormantFilterLanes::laneCount; ++c) lanes.setLane(c, tuned(vowelA));
  return lanes;
}

void monoBlock(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank bank = tuned(vowelA);
  const std::vector<float> in = benchmarkNoise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(bank.mixBlock(in.data(), out.data(), blockSize, loudness));
    bank.clearNonFiniteMemories();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

void steadyLanes(benchmark::State& state, LanePath path, int channels) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterLanes lanes = lanesOfVowelA();
  ChannelBuffers buffers(channels, blockSize);
  std::int32_t lastLoud[FormantFilterLanes::laneCount];
  for (auto _ : state) {
    lanes.mixBlock(path, buffers.inputs.data(), buffers.outputs.data(), channels, blockSize, loudness, lastLoud);
    lanes.clearNonFiniteMemories(channels);
    benchmark::DoNotOptimize(lastLoud);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize * channels);
}

// Every lane's coefficients moving from A's towards OO's, and back again
// every turnEvery samples, in calls that end at every knot.
void glidingLanes(benchmark::State& state, LanePath path, int channels) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterLanes lanes = lanesOfVowelA();
  ChannelBuffers buffers(channels, blockSize);
  const FormantFilterBank from = tuned(vowelA), to = tuned(vowelOO);
  FormantFilterLanes::Ramp ramp{};
  for (int k = 0; k < FormantFilterBank::sectionCount; ++k)
    ramp.setSection(k, {from.b0[k], from.a1[k], from.a2[k], (to.b0[k] - static_cast<double>(from.b0[k])) / turnEvery,
                        (to.a1[k] - static_cast<double>(from.a1[k])) / turnEvery,
                        (to.a2[k] - static_cast<double>(from.a2[k])) / turnEvery});
  std::int32_t sinceTurn = 0;
  std::vector<const float*> in(buffers.inputs);
  std::vector<float*> out(buffers.outputs);
  for (auto _ : state) {
    for (std::int32_t done = 0; done < blockSize; done += knotInterval) {
      const std::int32_t part = blockSize - done < knotInterval ? blockSize - done : knotInterval;
      for (int c = 0; c < channels; ++c) in[c] = buffers.inputs[c] + done, out[c] = buffers.outputs[c] + done;
      lanes.mixBlockRamped(path, in.data(), out.data(), channels, part, ramp, nullptr);
    }
    lanes.clearNonFiniteMemories(channels);
    sinceTurn += blockSize;
    if (sinceTurn >= turnEvery) {
      sinceTurn = 0;
      for (auto* steps : {&ramp.b0Step, &ramp.a1Step, &ramp.a2Step})
        for (auto& section : *steps)
          for (double& step : section) step = -step;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize * channels);
}

void printTable(const RatioTableReporter& reporter) {
  const auto perChannel = [&](const std::string& name, int channels, std::int32_t blockSize) {
    return reporter.nsPerSample(name, blockSize) / channels;
  };
  std::printf("\nChannels side by side: time per sample per channel, against the floor kernel (one section's\n"
              "chain) and the mono block loop at the same block size, and gliding against steady\n");
  std::printf("%-22s", "block");
  for (std::int32_t blockSize : laneBlockSizes) std::printf(" %8d", blockSize);
  std::printf("\n%-22s", "floor kernel, ns");
  for (std::int32_t blockSize : laneBlockSizes)
    std::printf(" %8.3f", reporter.nsPerSample(benchmarkName::floorKernel, blockSize));
  std::printf("\n%-22s", "mono block loop/floor");
  for (std::int32_t blockSize : laneBlockSizes)
    std::printf(" %8.3f", reporter.nsPerSample(monoBlockLoop, blockSize) /
                              reporter.nsPerSample(benchmarkName::floorKernel, blockSize));
  std::printf("\n\n%-10s %8s   %-26s   %-26s   %-26s\n", "path", "channels", "steady / floor", "steady / mono loop",
              "gliding / steady");
  std::printf("%-10s %8s  ", "", "");
  for (int table = 0; table < 3; ++table)
    for (std::int32_t blockSize : laneBlockSizes) std::printf(" %8d", blockSize);
  std::printf("\n");
  for (const auto& path : paths)
    for (int channels : channelCounts) {
      const std::string steady = benchmarkName("steady", path.name, channels);
      const std::string gliding = benchmarkName("gliding", path.name, channels);
      if (!reporter.ran(steady)) continue;
      std::printf("%-10s %8d  ", path.name, channels);
      for (std::int32_t blockSize : laneBlockSizes)
        std::printf(" %8.3f", perChannel(steady, channels, blockSize) /
                                  reporter.nsPerSample(benchmarkName::floorKernel, blockSize));
      for (std::int32_t blockSize : laneBlockSizes)
        std::printf(" %8.3f", perChannel(steady, channels, blockSize) / reporter.nsPerSample(monoBlockLoop, blockSize));
      for (std::int32_t blockSize : laneBlockSizes)
        std::printf(" %8.3f", reporter.nsPerSample(gliding, blockSize) / reporter.nsPerSample(steady, blockSize));
      std::printf("\n");
    }
  std::printf("steady: noise through the vowel A; gliding: every lane's coefficients moving between A and OO,\n"
              "in calls that end at every 64th sample as a glide's knots end them\n");

  // The goals read against both references: the floor kernel, and the mono
  // block loop, against which the goals' first trial was measured.
  const struct {
    const char* text;
    const char* path;
    int channels;
    double limit;
  } goals[] = {
      {"SSE2, 2 channels: at most 0.6 x per channel", "SSE2", 2, 0.6},
      {"AVX, 4 channels: at most 0.42 x per channel", "AVX", 4, 0.42},
  };
  const auto verdict = [](double ratio, double limit) {
    return std::isnan(ratio) ? "not measured" : ratio <= limit ? "met" : "missed";
  };
  for (const auto& goal : goals)
    for (std::int32_t blockSize : laneBlockSizes) {
      const std::string name = benchmarkName("steady", goal.path, goal.channels);
      if (!reporter.ran(name)) continue;
      const double ns = perChannel(name, goal.channels, blockSize);
      const double toFloor = ns / reporter.nsPerSample(benchmarkName::floorKernel, blockSize);
      const double toMono = ns / reporter.nsPerSample(monoBlockLoop, blockSize);
      std::printf("goal %-45s block %5d: %6.3f x floor %-7s %6.3f x mono loop %s\n", goal.text, blockSize, toFloor,
                  verdict(toFloor, goal.limit), toMono, verdict(toMono, goal.limit));
    }
  // Gliding against steady where a path's registers are full, as
  // fastestLanePath fills them.
  double worstGlide = 0.0;
  std::string worst;
  for (const auto& path : paths)
    for (int channels : channelCounts)
      for (std::int32_t blockSize : laneBlockSizes) {
        if (channels % laneWidth(path.path) != 0) continue;
        const double ratio = reporter.nsPerSample(benchmarkName("gliding", path.name, channels), blockSize) /
                             reporter.nsPerSample(benchmarkName("steady", path.name, channels), blockSize);
        if (std::isnan(ratio) || ratio <= worstGlide) continue;
        worstGlide = ratio;
        worst = std::string(path.name) + ", " + std::to_string(channels) + " channels, block " + std::to_string(blockSize);
      }
  std::printf("goal %-45s %6.3f  %s (worst: %s)\n", "gliding in every lane: at most 1.5 x steady", worstGlide,
              verdict(worstGlide, 1.5), worst.c_str());
}

void registerBenchmarks() {
  using benchmark::RegisterBenchmark;
  std::vector<benchmark::internal::Benchmark*> registered = {
      RegisterBenchmark(benchmarkName::floorKernel, floorKernel, vowelA, sampleRate),
      RegisterBenchmark(monoBlockLoop, monoBlock),
  };
  for (const auto& path : paths) {
    if (!laneAvailable(path.path)) continue;
    for (int channels : channelCounts) {
      registered.push_back(
          RegisterBenchmark(benchmarkName("steady", path.name, channels).c_str(), steadyLanes, path.path, channels));
      registered.push_back(
          RegisterBenchmark(benchmarkName("gliding", path.name, channels).c_str(), glidingLanes, path.path, channels));
    }
  }
  for (benchmark::internal::Benchmark* b : registered) {
    for (std::int32_t blockSize : laneBlockSizes) b->Arg(blockSize);
    b->ComputeStatistics(fastestRepetition, fastest);
  }
}

} // namespace

int main(int argc, char** argv) {
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioTableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter);
  benchmark::Shutdown();
  return 0;
}
