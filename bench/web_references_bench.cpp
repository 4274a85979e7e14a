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

void portableLoop(benchmark::State& state) {
  const auto blockSize = static_cast<std::int32_t>(state.range(0));
  FormantFilterBank bank;
  bank.tune(vowelA, sampleRate);
  const std::vector<float> in = benchmarkNoise(blockSize);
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
  for (auto* b : {benchmark::RegisterBenchmark("floor_kernel", floorKernel, vowelA, sampleRate),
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
