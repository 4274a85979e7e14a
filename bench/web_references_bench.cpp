// The native references the WebAssembly core is measured against
// (bench/wasm_bench.mjs): the floor kernel and the bank's portable block loop,
// the very C++ that the wasm build compiles (it has no SSE2 loop), filtering
// noise with the vowel A at 44.1 kHz, at the worklet's block of 128 samples
// and at 1024. Run with --benchmark_out=FILE.json; the fastest of the
// repetitions is the figure.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/ratio_table.h"
#include "bench/reference_kernels.h"
#include "dsp/formant_filter_bank.h"

namespace {

constexpr std::int16_t vowelA = 1;
constexpr float sampleRate = 44100.0f;

// Uniform noise in [-1, 1), the same as the wasm benchmark's.
std::vector<float> noise(std::int32_t length) {
  std::vector<float> samples(static_cast<std::size_t>(length));
  std::uint32_t state = 12345;
  for (float& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>((state >> 8) * (1.0 / 8388608.0) - 1.0);
  }
  return samples;
}

void floorKernel(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank tuned;
  tuned.tune(vowelA, sampleRate);
  BandPassSection section;
  section.b0 = tuned.b0[0];
  section.b1 = tuned.b1[0];
  section.b2 = tuned.b2[0];
  section.a1 = tuned.a1[0];
  section.a2 = tuned.a2[0];
  const std::vector<float> in = noise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    runFloorSection(section, in.data(), out.data(), blockSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

void portableLoop(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank bank;
  bank.tune(vowelA, sampleRate);
  const std::vector<float> in = noise(blockSize);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(bank.mixBlockPortable(in.data(), out.data(), blockSize, 0.0001f));
    bank.clearNonFiniteMemories();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * blockSize);
}

} // namespace

int main(int argc, char** argv) {
  for (auto* b : {benchmark::RegisterBenchmark("floor_kernel", floorKernel),
                  benchmark::RegisterBenchmark("portable_loop", portableLoop)}) {
    b->Arg(128)->Arg(1024);
    b->ComputeStatistics(fastestRepetition, fastest);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
