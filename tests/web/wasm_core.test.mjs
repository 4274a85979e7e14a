// The WebAssembly builds of the DSP core (build/web/, scripts/build-web), the
// SIMD one and the plain one, each in node through vowel-filter.js as the
// page uses it: every golden render and the MPFR table of sines and cosines
// to the bit, the plugin's meanings of the settings, what a NaN input does,
// and the C interface's checks.
//   node --test tests/web/
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { describe, test } from "node:test";

import { VowelFilterCore, coreFile, vowelIndex, vowelNames } from "../../web/vowel-filter.js";

const root = new URL("../../", import.meta.url);
const read = (path) => readFileSync(new URL(path, root));

// Each build, with its core and its sine and cosine probe.
const builds = await Promise.all([
  { name: "the SIMD build", file: "vowel_filter_simd.wasm", probe: "sine_cosine_probe_simd.wasm" },
  { name: "the plain build", file: "vowel_filter.wasm", probe: "sine_cosine_probe.wasm" },
].map(async (build) => ({ ...build, core: await VowelFilterCore.load(read(`build/web/site/${build.file}`)) })));

// tests/support/golden_render.h and golden_renders.h, read as they are.
const renderHeader = read("tests/support/golden_render.h").toString();
const goldenLength = Number(/goldenLength = (\d+);/.exec(renderHeader)[1]);
const sliceSizes = /goldenSliceSizes\[\] = \{([^}]*)\}/.exec(renderHeader)[1].split(",").map(Number);
const goldenRenders = [...read("tests/support/golden_renders.h").toString()
  .matchAll(/\{(\d+), ([\d.]+)f, TestSignal::(\w+), 0x([0-9A-F]{8})u\}/g)]
  .map(([, vowel, rate, signal, hash]) => ({ vowel: Number(vowel), rate: Number(rate), signal, hash: parseInt(hash, 16) }));

// tests/support/glide_renders.h: scripts of settings from given samples on.
const glideRenders = [...read("tests/support/glide_renders.h").toString()
  .matchAll(/\{"([^"]+)", ([\d.]+)f, (\d+),\s*\{(.*?\})\},\s*0x([0-9A-F]{8})u\}/gs)]
  .map(([, name, rate, length, steps, hash]) => ({
    name, rate: Number(rate), length: Number(length), hash: parseInt(hash, 16),
    steps: [...steps.matchAll(/\{(\d+), ([\d.]+)f, (true|false), (\d+)\}/g)]
      .map(([, at, glide, enabled, vowel]) => ({ at: Number(at), glide: Number(glide), enabled: enabled === "true", vowel: Number(vowel) })),
  }));

// makeSignal and hashSamples of golden_render.h.
function makeSignal(kind, length = goldenLength) {
  const samples = new Float32Array(length);
  if (kind === "Impulse") {
    samples[0] = 1;
    return samples;
  }
  let state = 12345;
  for (let i = 0; i < length; ++i) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    samples[i] = (state >>> 8) * (1.0 / 8388608.0) - 1.0;
  }
  return samples;
}

function hashSamples(samples) {
  let hash = 2166136261;
  for (const byte of new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength)) {
    hash = Math.imul(hash ^ byte, 16777619) >>> 0;
  }
  return hash;
}

const bitsOf = (samples) => Array.from(new Uint32Array(samples.buffer, samples.byteOffset, samples.length));
const signals = { Impulse: makeSignal("Impulse"), Noise: makeSignal("Noise") };

test("the golden renders read from the header cover every vowel and both signals", () => {
  assert.equal(goldenRenders.length, 132);
  assert.deepEqual(new Set(goldenRenders.map((golden) => golden.vowel)), new Set(vowelNames.map((_, i) => i)));
});

// A frame range of a render equals a fresh filter's render of the input from
// the range's start, with the settings in force there.
const noise = makeSignal("Noise", 3000);
const sameBits = (actual, expected, message) => assert.deepEqual(bitsOf(actual), bitsOf(expected), message);

test("coreFile chooses the SIMD build in an engine that runs WebAssembly SIMD, as node 20 does", () => {
  assert.equal(coreFile(), "vowel_filter_simd.wasm");
});

test("the SIMD build gives the plain build's bits: every vowel at rates from 7.59 to 192 kHz, changes and glides while playing, blocks of 1 to 1000", () => {
  const [simd, plain] = builds.map(({ core }) => core);
  const signal = makeSignal("Noise", 6000);
  for (const rate of [7590, 8000, 44100, 96000, 192000]) {
    for (let vowel = 1; vowel < vowelNames.length; ++vowel) {
      const next = (vowel % 10) + 1;
      const settings = {
        vowel, glide: 0,
        changes: [{ at: 1500, vowel: next }, { at: 2000, glide: 20, vowel }, { at: 3100, enabled: false },
          { at: 3600, enabled: true, vowel: next }, { at: 5000, glide: 0, vowel: "Off" }],
      };
      for (const blockSize of [1, 37, 128, 1000]) {
        const name = `vowel ${vowel} at ${rate} Hz in blocks of ${blockSize}`;
        sameBits(simd.render(signal, rate, settings, { blockSize }), plain.render(signal, rate, settings, { blockSize }), name);
      }
    }
  }
});

for (const { core, ...build } of builds) {
  describe(`${build.name} (${build.file})`, () => {
    test("every golden render through the wasm core, in the golden slices and as render() gives it, matches to the bit", () => {
      const largestSlice = Math.max(...sliceSizes);
      for (const golden of goldenRenders) {
        const name = `vowel ${golden.vowel} at ${golden.rate} Hz, ${golden.signal}`;
        const signal = signals[golden.signal];

        const filter = core.makeFilter(golden.rate, largestSlice);
        filter.set({ vowel: golden.vowel });
        const sliced = new Float32Array(signal.length);
        for (let offset = 0, slice = 0; offset < signal.length; ++slice) {
          const count = Math.min(sliceSizes[slice % sliceSizes.length], signal.length - offset);
          filter.process(signal.subarray(offset, offset + count), sliced.subarray(offset, offset + count));
          offset += count;
        }
        filter.free();
        assert.equal(hashSamples(sliced), golden.hash, `${name}, golden slices`);

        const rendered = core.render(signal, golden.rate, { vowel: vowelNames[golden.vowel] });
        assert.equal(hashSamples(rendered), golden.hash, `${name}, render()`);
      }
    });

    test("every glide render through the wasm core, its script replayed as render() changes in blocks of any size, matches to the bit", () => {
      assert.ok(glideRenders.length >= 10, `${glideRenders.length} glide renders read`);
      assert.ok(glideRenders.every(({ steps }) => steps.length >= 2), "every script has a change");
      for (const { name, rate, length, steps, hash } of glideRenders) {
        const [{ at, ...start }, ...changes] = steps;
        assert.equal(at, 0, `${name}: the script starts at 0`);
        for (const blockSize of [128, 1000, 37]) {
          const rendered = core.render(makeSignal("Noise", length), rate, { ...start, changes }, { blockSize });
          assert.equal(hashSamples(rendered), hash, `${name}, blocks of ${blockSize}`);
        }
      }
    });

    test("the core's sine and cosine in wasm match the MPFR table to the bit", async () => {
      const probe = (await WebAssembly.instantiate(read(`build/web/${build.probe}`), {})).instance.exports;
      const rows = [...read("tests/support/sine_cosine_table.h").toString()
        .matchAll(/\{0x([0-9A-F]{16})u, 0x([0-9A-F]{16})u, 0x([0-9A-F]{16})u\}/g)];
      assert.ok(rows.length > 400, `${rows.length} rows read`);
      const word = new BigUint64Array(1);
      const number = new Float64Array(word.buffer);
      const bits = (x) => ((number[0] = x), word[0]);
      let compared = 0;
      for (const [, x, sine, cosine] of rows) {
        word[0] = BigInt(`0x${x}`);
        const argument = number[0];
        assert.equal(bits(probe.sine(argument)), BigInt(`0x${sine}`), `sine of 0x${x}`);
        assert.equal(bits(probe.cosine(argument)), BigInt(`0x${cosine}`), `cosine of 0x${x}`);
        compared += 2;
      }
      assert.equal(compared, 2 * rows.length);
    });


    test("settings are state with the plugin's meanings: engaging or changing the vowel tunes afresh, bypass copies", () => {
      const cases = [
        // settings, change at frame 1000, what frames 1000 on must equal (null: the input itself)
        { start: { vowel: "A" }, change: { vowel: "O" }, after: { vowel: "O" } },
        { start: { vowel: "A" }, change: { enabled: false }, after: null },
        { start: { vowel: "A" }, change: { vowel: "Off" }, after: null },
        { start: { vowel: "A", enabled: false }, change: { enabled: true }, after: { vowel: "A" } },
        { start: { vowel: "Off" }, change: { vowel: "UH" }, after: { vowel: "UH" } },
        { start: { vowel: "E", enabled: false }, change: { vowel: "I" }, after: null },
        { start: { vowel: "E", enabled: false }, change: { vowel: 6, enabled: true }, after: { vowel: "I" } },
      ];
      for (const { start, change, after } of cases) {
        const name = `${JSON.stringify(start)} then ${JSON.stringify(change)} at frame 1000`;
        const rendered = core.render(noise, 44100, { ...start, changes: [{ at: 1000, ...change }] });
        sameBits(rendered.subarray(0, 1000), core.render(noise, 44100, start).subarray(0, 1000), `${name}: before`);
        const expected = after ? core.render(noise.subarray(1000), 44100, after) : noise.subarray(1000);
        sameBits(rendered.subarray(1000), expected, `${name}: after`);
      }
    });

    test("channels are filtered apart, each as a mono render", () => {
      const left = makeSignal("Noise", 700);
      const right = makeSignal("Impulse", 700);
      const [outLeft, outRight] = core.render([left, right], 48000, { vowel: "EE" });
      sameBits(outLeft, core.render(left, 48000, { vowel: "EE" }));
      sameBits(outRight, core.render(right, 48000, { vowel: "EE" }));
    });

    test("bad settings and rates are refused with a message", () => {
      assert.throws(() => vowelIndex("Y"), /not a vowel: Y/);
      assert.throws(() => vowelIndex(11), /not a vowel: 11/);
      assert.throws(() => core.render(noise, 44100, { glide: "10" }), /glide must be milliseconds, not 10/);
      assert.throws(() => core.render(noise, 0, {}), /cannot filter at 0 Hz/);
      assert.throws(() => core.render(noise, NaN, {}), /cannot filter at NaN Hz/);
      assert.throws(() => core.render(noise, 1e-300, {}), /cannot filter at 1e-300 Hz/); // 0 as a float
      assert.throws(() => core.render(noise, 44100, { changes: [{ at: 5 }, { at: 4 }] }), /change 1/);
    });

    test("a NaN or infinite input: bypassed it keeps its bits; engaged the output is not finite to the block's end, then the filter starts afresh", () => {
      const payloads = [0x7fc00000, 0xffc12345, 0x7f800001 /* signalling */, 0x7f800000 /* infinity */];
      for (const payload of payloads) {
        for (const at of [0, 200, 255, 256 + 127]) {
          const name = `0x${payload.toString(16)} at frame ${at}`;
          const input = noise.slice(0, 1024);
          new Uint32Array(input.buffer)[at] = payload;

          const bypassed = core.render(input, 44100, { vowel: "Off" });
          sameBits(bypassed, input, `${name}, bypassed`);

          const engaged = core.render(input, 44100, { vowel: "A" });
          const blockEnd = (Math.floor(at / 128) + 1) * 128;
          sameBits(engaged.subarray(0, at), core.render(noise.subarray(0, at), 44100, { vowel: "A" }), `${name}: before`);
          assert.ok(engaged.subarray(at, blockEnd).every((x) => !Number.isFinite(x)), `${name}: not finite to the block's end`);
          sameBits(engaged.subarray(blockEnd), core.render(input.subarray(blockEnd), 44100, { vowel: "A" }), `${name}: after`);
        }
      }
    });

    test("the C interface: a vowel out of range is Off, any non-zero switch is on, vf_reset tunes afresh with the settings kept", () => {
      const { exports } = core;
      const frames = 512;
      const input = exports.vf_alloc_samples(frames);
      const output = exports.vf_alloc_samples(frames);
      // One call on a fresh filter of the C interface, with `setUp` applied first.
      const run = (setUp, samples = noise.subarray(0, frames)) => {
        const filter = exports.vf_make(44100);
        setUp(filter);
        core.heap().set(samples, input / 4);
        exports.vf_process(filter, input, output, samples.length);
        exports.vf_free(filter);
        return core.heap().slice(output / 4, output / 4 + samples.length);
      };
      const input512 = noise.subarray(0, frames);
      const vowelA = core.render(input512, 44100, { vowel: "A" });
      // Raw numbers as a caller may pass them: only 0 to 10 are vowels, whatever their low 16 bits.
      for (const raw of [-1, 11, 255, 65535, 65536, 65537, 65543, 2 ** 31 - 1, -(2 ** 31)]) {
        sameBits(run((filter) => exports.vf_set_vowel(filter, raw)), input512, `vowel ${raw}: Off, a copy of the input`);
      }
      sameBits(run((filter) => exports.vf_set_vowel(filter, 1)), vowelA, "vowel 1 is A");
      for (const on of [1, -1, 2, 256, 65536, -(2 ** 31)]) {
        sameBits(run((filter) => exports.vf_set_enabled(filter, on)), vowelA, `vf_set_enabled(${on}): on`);
      }
      sameBits(run((filter) => exports.vf_set_enabled(filter, 0)), input512, "vf_set_enabled(0): off");

      // vf_reset between two calls: the second as a fresh filter's, on the vowel set before.
      const filter = exports.vf_make(44100);
      exports.vf_set_vowel(filter, vowelIndex("O"));
      core.heap().set(input512, input / 4);
      exports.vf_process(filter, input, output, frames);
      exports.vf_reset(filter);
      core.heap().set(noise.subarray(frames, 2 * frames), input / 4);
      exports.vf_process(filter, input, output, frames);
      sameBits(core.heap().slice(output / 4, output / 4 + frames), core.render(noise.subarray(frames, 2 * frames), 44100, { vowel: "O" }),
        "after vf_reset");
      exports.vf_free(filter);
      exports.vf_free_samples(input);
      exports.vf_free_samples(output);
    });

    test("the C interface's counts: vf_alloc_samples gives null below 1 and from 2^30 on; vf_process of 0 or fewer frames writes nothing and changes nothing", () => {
      const { exports } = core;
      for (const count of [0, -1, -4, -(2 ** 30), -(2 ** 31), 2 ** 30, 2 ** 30 + 1, 2 ** 31 - 1]) {
        assert.equal(exports.vf_alloc_samples(count), 0, `vf_alloc_samples(${count})`);
      }
      const filter = exports.vf_make(44100);
      exports.vf_set_vowel(filter, vowelIndex("EE"));
      const buffer = exports.vf_alloc_samples(256);
      const out = new Float32Array(256);
      core.heap().set(noise.subarray(0, 128), buffer / 4);
      exports.vf_process(filter, buffer, buffer, 128);
      out.set(core.heap().subarray(buffer / 4, buffer / 4 + 128));
      const marker = new Float32Array(128).fill(7);
      for (const count of [0, -1, -128, -(2 ** 31)]) {
        core.heap().set(marker, buffer / 4);
        exports.vf_process(filter, buffer, buffer, count);
        sameBits(core.heap().subarray(buffer / 4, buffer / 4 + 128), marker, `vf_process of ${count} frames wrote`);
      }
      core.heap().set(noise.subarray(128, 256), buffer / 4);
      exports.vf_process(filter, buffer, buffer, 128);
      out.set(core.heap().subarray(buffer / 4, buffer / 4 + 128), 128);
      sameBits(out, core.render(noise.subarray(0, 256), 44100, { vowel: "EE" }), "the calls around them, as one render");
      exports.vf_free_samples(buffer);
      exports.vf_free(filter);
    });

    test("a capacity or block size that is not a whole number of frames from 1 up, or too large for the memory, is a RangeError", () => {
      for (const frames of [0, -1, 100.5, NaN, Infinity, "128", 2 ** 31]) {
        assert.throws(() => core.makeFilter(44100, frames), RangeError, `capacity ${frames}`);
        assert.throws(() => core.render(noise, 44100, {}, { blockSize: frames }), RangeError, `blockSize ${frames}`);
      }
      // 2^30 floats take 2^32 bytes, more than a 32-bit memory holds.
      for (const frames of [2 ** 30, 2 ** 31 - 1]) {
        assert.throws(() => core.makeFilter(44100, frames), { name: "RangeError", message: /out of memory/ }, `capacity ${frames}`);
      }
      // A filter made after a refused one works, and its neighbour is untouched.
      const first = core.makeFilter(44100, 300);
      const second = core.makeFilter(44100, 300);
      first.set({ vowel: "U" });
      second.set({ vowel: "I" });
      const a = new Float32Array(1000);
      const b = new Float32Array(1000);
      for (let start = 0; start < 1000; start += 250) {
        first.process(noise.subarray(start, start + 250), a.subarray(start, start + 250));
        second.process(noise.subarray(start, start + 250), b.subarray(start, start + 250));
      }
      sameBits(a, core.render(noise.subarray(0, 1000), 44100, { vowel: "U" }));
      sameBits(b, core.render(noise.subarray(0, 1000), 44100, { vowel: "I" }));
      first.free();
      second.free();
    });

    test("a filter used after free() throws, and a second free() does nothing", () => {
      const filter = core.makeFilter(44100);
      filter.free();
      const samples = noise.slice(0, 128);
      assert.throws(() => filter.set({ vowel: "O" }), /freed/);
      assert.throws(() => filter.process(samples, samples), /freed/);
      assert.throws(() => filter.reset(), /freed/);
      sameBits(samples, noise.subarray(0, 128), "process after free wrote its output");
      // Freeing again must not free what another filter now holds.
      const other = core.makeFilter(44100);
      filter.free();
      const third = core.makeFilter(44100);
      other.set({ vowel: "ER" });
      third.set({ vowel: "AE" });
      const out = new Float32Array(128);
      other.process(noise.subarray(0, 128), out);
      third.process(noise.subarray(0, 128), new Float32Array(128));
      sameBits(out, core.render(noise.subarray(0, 128), 44100, { vowel: "ER" }));
      other.free();
      third.free();
    });

    test("after the memory grows, heap() and a filter's processing use the new memory", () => {
      const { memory } = core.exports;
      const filter = core.makeFilter(44100);
      filter.set({ vowel: "OO" });
      const out = new Float32Array(384);
      filter.process(noise.subarray(0, 128), out.subarray(0, 128));
      const before = core.heap();
      memory.grow(1);
      const after = core.heap();
      assert.notEqual(after, before);
      assert.equal(after.length, memory.buffer.byteLength / 4);
      filter.process(noise.subarray(128, 256), out.subarray(128, 256));
      memory.grow(1);
      filter.process(noise.subarray(256, 384), out.subarray(256, 384));
      sameBits(out, core.render(noise.subarray(0, 384), 44100, { vowel: "OO" }));
      filter.free();
    });

    test("every channel of a multichannel filter is bit for bit a mono filter given its signal and the same settings: vowel changes, glides and bypasses while playing, blocks of 1, 37, 128 and 1000, 2 to 11 channels", () => {
      const channelSignal = (c, length) => {
        if (c % 4 === 3) return makeSignal("Impulse", length);
        const samples = new Float32Array(length);
        let state = 977 * (c + 1);
        for (let i = 0; i < length; ++i) {
          state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
          samples[i] = ((state >>> 8) / 8388608 - 1) * (0.25 + 0.25 * (c % 3));
        }
        return samples;
      };
      const settings = {
        vowel: "O", glide: 0,
        changes: [{ at: 700, vowel: "EE" }, { at: 1100, glide: 15, vowel: "A" }, { at: 1400, vowel: "UH" },
          { at: 2300, enabled: false }, { at: 2500, enabled: true, vowel: "I" }, { at: 3000, glide: 0, vowel: "Off" },
          { at: 3200, vowel: "ER" }],
      };
      for (const [channels, rate] of [[2, 44100], [3, 8000], [4, 96000], [8, 48000], [9, 44100], [11, 192000]]) {
        const inputs = Array.from({ length: channels }, (_, c) => channelSignal(c, 4000));
        for (const blockSize of [1, 37, 128, 1000]) {
          const together = core.render(inputs, rate, settings, { blockSize });
          inputs.forEach((input, c) => sameBits(together[c], core.render(input, rate, settings, { blockSize }),
            `${channels} channels at ${rate} Hz in blocks of ${blockSize}: channel ${c}`));
        }
      }
    });

    test("the multichannel C interface: 1 to vf_multi_max_channels() channels at a usable rate, vowels out of range Off, vf_multi_reset, no work for a count below 1 or above the stride", () => {
      const { exports } = core;
      const most = exports.vf_multi_max_channels();
      assert.equal(most, 8);
      for (const [rate, channels] of [[44100, 0], [44100, -1], [44100, most + 1], [44100, 2 ** 31 - 1], [0, 2], [NaN, 2], [1e-300, 2]]) {
        assert.equal(exports.vf_multi_make(rate, channels), 0, `vf_multi_make(${rate}, ${channels})`);
      }
      const frames = 256;
      const stride = 300;
      const buffer = exports.vf_alloc_samples(2 * stride);
      const left = noise.subarray(0, frames);
      const right = noise.subarray(frames, 2 * frames);
      // One call of `count` frames of [left, right] on a fresh filter, `setUp` applied first.
      const run = (setUp, count = frames) => {
        const filter = exports.vf_multi_make(44100, 2);
        setUp(filter);
        core.heap().set(left, buffer / 4);
        core.heap().set(right, buffer / 4 + stride);
        exports.vf_multi_process(filter, buffer, buffer, stride, count);
        exports.vf_multi_free(filter);
        return [core.heap().slice(buffer / 4, buffer / 4 + frames), core.heap().slice(buffer / 4 + stride, buffer / 4 + stride + frames)];
      };
      const [leftA, rightA] = [left, right].map((input) => core.render(input, 44100, { vowel: "A" }));
      for (const raw of [-1, 11, 65537, -(2 ** 31)]) {
        const [l, r] = run((filter) => exports.vf_multi_set_vowel(filter, raw));
        sameBits(l, left, `vowel ${raw}: Off, left`);
        sameBits(r, right, `vowel ${raw}: Off, right`);
      }
      for (const on of [1, -1, 65536]) {
        const [l, r] = run((filter) => exports.vf_multi_set_enabled(filter, on));
        sameBits(l, leftA, `vf_multi_set_enabled(${on}), left`);
        sameBits(r, rightA, `vf_multi_set_enabled(${on}), right`);
      }
      sameBits(run((filter) => exports.vf_multi_set_enabled(filter, 0))[1], right, "vf_multi_set_enabled(0): off");
      for (const count of [0, -1, -(2 ** 31), stride + 1, 2 ** 31 - 1]) {
        const [l, r] = run((filter) => exports.vf_multi_set_vowel(filter, 3), count);
        sameBits(l, left, `a count of ${count}: left untouched`);
        sameBits(r, right, `a count of ${count}: right untouched`);
      }

      // vf_multi_reset between two calls: the second as a fresh filter's, on the vowel and glide set before.
      const filter = exports.vf_multi_make(44100, 2);
      exports.vf_multi_set_vowel(filter, vowelIndex("U"));
      exports.vf_multi_set_glide(filter, 50);
      core.heap().set(left, buffer / 4);
      core.heap().set(right, buffer / 4 + stride);
      exports.vf_multi_process(filter, buffer, buffer, stride, frames);
      exports.vf_multi_reset(filter);
      core.heap().set(noise.subarray(2 * frames, 3 * frames), buffer / 4);
      exports.vf_multi_process(filter, buffer, buffer, stride, frames);
      sameBits(core.heap().slice(buffer / 4, buffer / 4 + frames),
        core.render(noise.subarray(2 * frames, 3 * frames), 44100, { vowel: "U", glide: 50 }), "after vf_multi_reset");
      exports.vf_multi_free(filter);
      exports.vf_free_samples(buffer);
    });

    test("a multichannel filter refuses what it cannot filter with a RangeError, throws once freed, and follows the memory as it grows", () => {
      for (const channels of [0, -1, 1.5, NaN, "2"]) {
        assert.throws(() => core.makeMultichannelFilter(44100, channels), RangeError, `channels ${channels}`);
      }
      for (const capacity of [0, -1, 100.5, NaN, Infinity, "128", 2 ** 31]) {
        assert.throws(() => core.makeMultichannelFilter(44100, 2, capacity), RangeError, `capacity ${capacity}`);
      }
      // Floats of every channel beyond a 32-bit memory, or beyond the C interface's count.
      for (const [channels, capacity] of [[2, 2 ** 29], [8, 2 ** 27], [8, 2 ** 28 + 1], [3, 2 ** 31 - 1]]) {
        assert.throws(() => core.makeMultichannelFilter(44100, channels, capacity), { name: "RangeError", message: /out of memory/ },
          `${channels} channels of ${capacity} frames`);
      }
      assert.throws(() => core.makeMultichannelFilter(0, 2), /cannot filter at 0 Hz/);

      const filter = core.makeMultichannelFilter(44100, 3, 100);
      filter.set({ vowel: "AE" });
      const inputs = [0, 1, 2].map((c) => noise.subarray(c * 500, c * 500 + 500));
      const outputs = inputs.map(() => new Float32Array(500));
      assert.throws(() => filter.process([inputs[0], inputs[1], inputs[2].subarray(1)], outputs), /different lengths/);
      filter.process(inputs.map((input) => input.subarray(0, 250)), outputs.map((output) => output.subarray(0, 250)));
      core.exports.memory.grow(1);
      filter.process(inputs.map((input) => input.subarray(250)), outputs.map((output) => output.subarray(250)));
      inputs.forEach((input, c) => sameBits(outputs[c], core.render(input, 44100, { vowel: "AE" }), `channel ${c}`));

      filter.free();
      assert.throws(() => filter.set({ vowel: "O" }), /freed/);
      assert.throws(() => filter.process(inputs, outputs), /freed/);
      assert.throws(() => filter.reset(), /freed/);
      // Freeing again must not free what another filter now holds.
      const other = core.makeMultichannelFilter(44100, 2);
      filter.free();
      const third = core.makeMultichannelFilter(44100, 2);
      other.set({ vowel: "OO" });
      third.set({ vowel: "E" });
      const pair = [new Float32Array(128), new Float32Array(128)];
      other.process([noise.subarray(0, 128), noise.subarray(128, 256)], pair);
      third.process([noise.subarray(0, 128), noise.subarray(128, 256)], [new Float32Array(128), new Float32Array(128)]);
      sameBits(pair[1], core.render(noise.subarray(128, 256), 44100, { vowel: "OO" }));
      other.free();
      third.free();
    });
  });
}
