// The WebAssembly core's engaged cost per sample in node, against the native
// floor kernel and the native portable block loop (the same C++ that the
// plain wasm build compiles): noise through the vowel A at 44.1 kHz, at the
// worklet's block of 128 samples and at 1024, in both builds
// (scripts/build-web):
//   wasm: vf_process on buffers in the module's memory, as the C interface
//         takes them, in the SIMD build (the page's where the browser has
//         SIMD) and in the plain one;
//   Filter.process: the SIMD build through vowel-filter.js, copying each
//         block in and out of the module's memory, as the worklet does;
//   channels: vf_multi_process of 2, 4 and 8 channels at block 128, per
//         channel, in each build.
// Nine repetitions of about 0.1 s each in turn; the fastest counts.
//   node bench/wasm_bench.mjs NATIVE.json   (web_references_bench's --benchmark_out)
import { readFileSync } from "node:fs";

import { VowelFilterCore } from "../web/vowel-filter.js";

const root = new URL("../", import.meta.url);
const native = JSON.parse(readFileSync(process.argv[2]));
const load = (file) => VowelFilterCore.load(readFileSync(new URL(`build/web/site/${file}`, root)));
const simd = await load("vowel_filter_simd.wasm");
const plain = await load("vowel_filter.wasm");
const blockSizes = [128, 1024];
const channelCounts = [2, 4, 8];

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

function wasmDirect(core, blockSize) {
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

function throughFilter(core, blockSize) {
  const filter = core.makeFilter(44100, blockSize);
  const input = noise(blockSize);
  const output = new Float32Array(blockSize);
  const result = nsPerSample(() => filter.process(input, output), blockSize);
  filter.free();
  return result;
}

// Per channel: vf_multi_process of `channels` channels of noise, one after
// another in the module's memory, in place.
function channelsDirect(core, channels, blockSize) {
  const { exports } = core;
  const filter = exports.vf_multi_make(44100, channels);
  const buffer = exports.vf_alloc_samples(channels * blockSize);
  core.heap().set(noise(channels * blockSize), buffer / 4);
  const result = nsPerSample(() => exports.vf_multi_process(filter, buffer, buffer, blockSize, blockSize), channels * blockSize);
  exports.vf_free_samples(buffer);
  exports.vf_multi_free(filter);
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
    simd: wasmDirect(simd, blockSize),
    plain: wasmDirect(plain, blockSize),
    simdFilter: throughFilter(simd, blockSize),
  };
});
const floor128 = rows[0].floor;
const channelRows = channelCounts.map((channels) => ({
  channels, simd: channelsDirect(simd, channels, 128), plain: channelsDirect(plain, channels, 128),
}));

const fixed = (x, digits = 2) => x.toFixed(digits);
console.log(`\nThe wasm core in node ${process.version}, engaged (vowel A, noise), ns per sample and x the native floor kernel:`);
console.log("| block | native floor | native portable loop | SIMD vf_process | SIMD / floor | plain vf_process | plain / floor | SIMD Filter.process (copies) / floor |");
console.log("|---|---|---|---|---|---|---|---|");
for (const { blockSize, floor, portable, simd, plain, simdFilter } of rows) {
  console.log(`| ${blockSize} | ${fixed(floor)} | ${fixed(portable)} (${fixed(portable / floor)} x) | ${fixed(simd)} | ` +
    `${fixed(simd / floor)} | ${fixed(plain)} | ${fixed(plain / floor)} | ${fixed(simdFilter / floor)} |`);
}
console.log("\nChannels side by side (vf_multi_process, block 128), ns per sample of each channel and x the native floor:");
console.log("| channels | SIMD | SIMD / floor | plain | plain / floor |");
console.log("|---|---|---|---|---|");
for (const { channels, simd, plain } of channelRows) {
  console.log(`| ${channels} | ${fixed(simd)} | ${fixed(simd / floor128)} | ${fixed(plain)} | ${fixed(plain / floor128)} |`);
}
const goal = (what, ratio, most) => console.log(`Goal: ${what} at most ${most} x the native floor: ${fixed(ratio)} x, ${ratio <= most ? "met" : "not met"}.`);
goal("SIMD mono at block 128", rows[0].simd / floor128, 1.8);
goal("SIMD 2 channels, per channel, at block 128", channelRows[0].simd / floor128, 1.0);
