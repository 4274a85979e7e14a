// web/worklet.js in node: its processor made and called as an AudioWorklet's
// scope makes and calls it (the scope's globals stood in for), against the
// core's render of each channel, and with node's record of garbage
// collections over many calls.
//   node --test tests/web/
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { PerformanceObserver } from "node:perf_hooks";
import { test } from "node:test";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";

import { VowelFilterCore, coreFile } from "../../web/vowel-filter.js";

const root = new URL("../../", import.meta.url);
// The build the page would give the worklet here.
const module = await WebAssembly.compile(readFileSync(new URL(`build/web/site/${coreFile()}`, root)));
const core = await VowelFilterCore.load(module);

// What an AudioWorkletGlobalScope gives the processor's file.
const processors = new Map();
globalThis.sampleRate = 48000;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.posted = []; // what the processor posts, as the page receives it
    this.port = { onmessage: null, postMessage: (message) => this.posted.push(structuredClone(message)) };
  }
};
globalThis.registerProcessor = (name, processor) => processors.set(name, processor);
await import("../../web/worklet.js");
const Processor = processors.get("vowel-filter");

// V8's collector, called at will.
setFlagsFromString("--expose-gc");
const collectGarbage = runInNewContext("gc");

const quantum = 128;
const bitsOf = (samples) => Array.from(new Uint32Array(samples.buffer, samples.byteOffset, samples.length));

function noise(length, seed) {
  let state = seed;
  return Float32Array.from({ length }, () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state >>> 8) / 8388608 - 1;
  });
}

// A processor for `channels` output channels, as the page makes one.
function makeProcessor(channels, settings) {
  return new Processor({ processorOptions: { module, settings }, outputChannelCount: [channels] });
}

// `inputs` (one Float32Array per input channel, of one length) through
// `processor` a quantum at a time, with `outputCount` output channels.
function run(processor, inputs, outputCount) {
  const length = inputs[0]?.length ?? 0;
  const outputs = Array.from({ length: outputCount }, () => new Float32Array(length));
  for (let at = 0; at < length; at += quantum) {
    const input = inputs.map((channel) => channel.slice(at, at + quantum));
    const output = outputs.map(() => new Float32Array(quantum));
    assert.equal(processor.process([input], [output]), true);
    output.forEach((channel, c) => outputs[c].set(channel, at));
  }
  return outputs;
}

test("each output channel is its own input channel through its own filter; a channel with no input is silence through the filter", () => {
  const inputs = [noise(4096, 1), noise(4096, 2), noise(4096, 3)];
  const settings = { vowel: "AE", enabled: true, glide: 0 };
  const processor = makeProcessor(4, settings);
  const outputs = run(processor, inputs, 4);
  inputs.forEach((input, c) => assert.deepEqual(bitsOf(outputs[c]), bitsOf(core.render(input, sampleRate, settings)), `channel ${c}`));
  assert.deepEqual(bitsOf(outputs[3]), bitsOf(core.render(new Float32Array(4096), sampleRate, settings)), "channel 3");
});

test("a message changes the settings from the next call on; dispose ends the processor", () => {
  const input = noise(2048, 4);
  const processor = makeProcessor(1, { vowel: "A", enabled: true, glide: 0 });
  const first = run(processor, [input.subarray(0, 1024)], 1)[0];
  processor.port.onmessage({ data: { vowel: "OO", glide: 20 } });
  const second = run(processor, [input.subarray(1024)], 1)[0];
  const expected = core.render(input, sampleRate, { vowel: "A", changes: [{ at: 1024, vowel: "OO", glide: 20 }] });
  assert.deepEqual(bitsOf(first), bitsOf(expected.subarray(0, 1024)));
  assert.deepEqual(bitsOf(second), bitsOf(expected.subarray(1024)));
  processor.port.onmessage({ data: { dispose: true } });
  assert.equal(processor.process([[input.slice(0, quantum)]], [[new Float32Array(quantum)]]), false);
});

test("every tenth of a second it reports its output's peak over that time, in any channel", () => {
  // A loud vowel on noise, the right channel louder, and a NaN that does not count.
  const left = noise(48000, 7).map((x) => 0.3 * x);
  const right = noise(48000, 8);
  left[20000] = NaN;
  const settings = { vowel: "EE", enabled: true, glide: 0 };
  const processor = makeProcessor(2, settings);
  const outputs = run(processor, [left, right], 2);
  // Each report covers the quanta since the last one: 37.5 quanta make a tenth, so 38 of them.
  const quantaPerReport = Math.ceil(4800 / quantum);
  const reports = Math.floor(48000 / quantum / quantaPerReport);
  const expected = Array.from({ length: reports }, (_, r) => {
    let peak = 0;
    for (const channel of outputs) {
      for (const x of channel.subarray(r * quantaPerReport * quantum, (r + 1) * quantaPerReport * quantum)) {
        if (Math.abs(x) > peak) peak = Math.abs(x);
      }
    }
    return { peak };
  });
  assert.deepEqual(processor.posted, expected);
  assert.ok(expected.some(({ peak }) => peak > 1), "the vowel raises the level past full scale somewhere");
});

test("calls allocate nothing: no garbage collection in 400 s of stereo", async () => {
  const processor = makeProcessor(2, { vowel: "EE", enabled: true, glide: 100 });
  // The browser clones each report into the page's realm, off this heap; the
  // stand-in's clone would be garbage of the test's own, so here a report is
  // only counted.
  let reports = 0;
  processor.port.postMessage = () => ++reports;
  const inputs = [[noise(quantum, 5), noise(quantum, 6)]];
  const outputs = [[new Float32Array(quantum), new Float32Array(quantum)]];
  const call = () => processor.process(inputs, outputs);
  // Settings changing now and then, gliding, as a user drags the controls:
  // `count` calls, a change before every `every`th.
  const messages = ["O", "I", "UH", "E"].map((vowel) => ({ data: { vowel } }));
  const play = (count, every) => {
    for (let i = 0; i < count; ++i) {
      if (i % every === 0) processor.port.onmessage(messages[Math.floor(i / every) % messages.length]);
      call();
    }
  };
  // Long enough that even a small object a call (some 24 bytes) fills the
  // young generation at least once.
  const calls = Math.ceil((400 * sampleRate) / quantum);
  // Compiled with every path taken (calls, changes, reports), as a worklet's
  // code soon is: code compiled before a path was taken drops back to the
  // interpreter when it is, which boxes numbers until it is compiled again.
  for (let round = 0; round < 5; ++round) play(4000, 500);
  // From an empty young generation: what the calls allocate, and nothing
  // before them, fills it.
  collectGarbage();
  const collections = [];
  const observer = new PerformanceObserver((list) => collections.push(...list.getEntries()));
  observer.observe({ entryTypes: ["gc"] });
  play(calls, 10000);
  await new Promise((resolve) => setTimeout(resolve, 100)); // the observer hears of them after the loop
  observer.disconnect();
  assert.deepEqual(collections.map(({ detail }) => detail), [], `${collections.length} collections in ${calls} calls`);
  assert.ok(reports >= Math.floor(calls / 38), `${reports} reports in ${calls} calls`);
});
