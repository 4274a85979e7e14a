// The WebAssembly core's engaged cost per sample in node, against the native
// floor kernel and the native portable block loop (the same C++, which the
// wasm build compiles since it has no SSE2): noise through the vowel A at
// 44.1 kHz, at the worklet's block of 128 samples and at 1024.
//   wasm: vf_process on buffers in the module's memory, as the C interface
//         takes them;
//   Filter.process: the same through vowel-filter.js, copying each block in
//         and out of the module's memory, as the worklet does.
// Nine repetitions of about 0.1 s each in turn; the fastest counts.
//   node bench/wasm_bench.mjs NATIVE.json   (web_references_bench's --benchmark_out)
import { readFileSync } from "node:fs";

import { VowelFilterCore } from "../web/vowel-filter.js";

const root = new URL("../", import.meta.url);
const native = JSON.parse(readFileSync(process.argv[2]));
const core = await VowelFilterCore.load(readFileSync(new URL("build/web/site/vowel_filter.wasm", root)));
const blockSizes = [128, 1024];

function noise(length) {
  const samples = new Float32Array(length);
  let state = 12345;
  for (let i = 0; i < length; ++i) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    samples[i] = (state >>> 8) * (1.0 / 8388608.0) - 1.0;
  }
  return samples;
}

// The fastest of nine repetitions of `run` (one block a call), in ns of the
// process's CPU time per sample, as the native figures are CPU time: on a
// shared machine, other work stretches the wall clock far more.
function nsPerSample(run, blockSize) {
  let calls = 1000;
  let best = Infinity;
  for (let repetition = 0; repetition < 10; ++repetition) {
    const start = process.cpuUsage();
    for (let i = 0; i < calls; ++i) run();
    const { user, system } = process.cpuUsage(start);
    const ns = (user + system) * 1000;
    if (repetition === 0) calls = Math.max(1000, Math.round((calls * 1e8) / ns)); // a warm-up sizes the rest
    else best = Math.min(best, ns / (calls * blockSize));
  }
  return best;
}

function wasmDirect(blockSize) {
  const { exports } = core;
  const filter = exports.vf_make(44100);
  const input = exports.vf_alloc_samples(blockSize);
  const output = exports.vf_alloc_samples(blockSize);
  core.heap().set(noise(blockSize), input / 4);
  const result = nsPerSample(() => exports.vf_process(filter, input, output, blockSize), blockSize);
  exports.vf_free_samples(input);
  exports.vf_free_samples(output);
  exports.vf_free(filter);
  return result;
}

function throughFilter(blockSize) {
  const filter = core.makeFilter(44100, blockSize);
  const input = noise(blockSize);
  const output = new Float32Array(blockSize);
  const result = nsPerSample(() => filter.process(input, output), blockSize);
  filter.free();
  return result;
}

// The fastest repetition's CPU time per sample of a native benchmark.
function nativeNs(name, blockSize) {
  const runs = native.benchmarks.filter((run) => run.run_name === `${name}/${blockSize}` && run.run_type === "iteration");
  return Math.min(...runs.map((run) => run.cpu_time / blockSize)) * { ns: 1, us: 1e3 }[runs[0].time_unit];
}

const rows = blockSizes.map((blockSize) => {
  const floor = nativeNs("floor_kernel", blockSize);
  return {
    blockSize,
    floor,
    portable: nativeNs("portable_loop", blockSize),
    wasm: wasmDirect(blockSize),
    wasmFilter: throughFilter(blockSize),
  };
});

const fixed = (x, digits = 2) => x.toFixed(digits);
console.log(`\nThe wasm core in node ${process.version}, engaged (vowel A, noise), ns per sample and x the native floor kernel:`);
console.log("| block | native floor | native portable loop | wasm vf_process | wasm / floor | wasm / portable | Filter.process (copies) / floor |");
console.log("|---|---|---|---|---|---|---|");
for (const { blockSize, floor, portable, wasm, wasmFilter } of rows) {
  console.log(`| ${blockSize} | ${fixed(floor)} | ${fixed(portable)} (${fixed(portable / floor)} x) | ${fixed(wasm)} | ` +
    `${fixed(wasm / floor)} | ${fixed(wasm / portable)} | ${fixed(wasmFilter / floor)} |`);
}
const at128 = rows[0].wasm / rows[0].floor;
console.log(`Goal: wasm at most 2 x the native floor at block 128: ${fixed(at128)} x, ${at128 <= 2 ? "met" : "not met"}.`);
