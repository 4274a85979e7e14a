// The vowel filter's DSP core in WebAssembly, for the page, its AudioWorklet
// and scripts alike (a browser or node 20), in two builds of one interface:
// vowel_filter_simd.wasm, with WebAssembly's SIMD, and vowel_filter.wasm,
// without, for engines that lack it (coreFile chooses). The output is the
// core's to the bit in either: the same as vowel_filter.dll's and the LV2
// plugin's for the same settings.
//
//   import { VowelFilterCore, coreFile } from "./vowel-filter.js";
//   const core = await VowelFilterCore.load(wasmBytes); // of coreFile(), or a WebAssembly.Module
//   const out = core.render(samples, 44100, {
//     vowel: "O", enabled: true, glide: 0,
//     changes: [{ at: 22050, vowel: "A" }, { at: 44100, enabled: false }],
//   });
//
// or, a block at a time, as the worklet and the page's renders run it:
//
//   const filter = core.makeMultichannelFilter(48000, 2); // makeFilter(48000) for one channel
//   filter.set({ vowel: "EE", glide: 30 });
//   filter.process([left, right], [left, right]); // up to 128 frames a call inside
//   filter.free();
//
// Settings have the LV2 plugin's meanings: each is state, set in any order;
// the filter is engaged while enabled with a vowel other than "Off", and
// bypassed it copies its input bit for bit. A vowel is a name of vowelNames
// or its index (0 is "Off"). The glide, in milliseconds, is how long a change
// takes: 0 at once, the filter starting afresh on the new vowel; above 0
// (up to 10000), a vowel change moves each formant there in log-frequency
// with the filter's memories kept, and engaging or bypassing cross-fades.
// Settings in place when a filter first runs take effect at once.
//
// A NaN input sample (or an infinity) while engaged gives NaN output from that
// sample to the end of the block it came in; after the block the filter
// clears its memories and goes on as a fresh one, as the DLL does after its
// processing call. The NaN's payload is WebAssembly's, which need not be
// x86's. Bypassed, the sample is copied with its bits.

export const vowelNames = ["Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"];

// Frames per processing call: an AudioWorklet's render quantum.
export const blockSize = 128;

// The most frames a filter takes a call: the C interface counts frames in a
// signed 32-bit integer.
export const maxFrames = 2 ** 31 - 1;

// A module whose one function uses a SIMD instruction (i32x4.splat), as
// bytes: an engine validates it only if it runs WebAssembly's SIMD.
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: () -> v128
  0x03, 0x02, 0x01, 0x00, // functions: one of type 0
  0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x11, 0x0b, // code: i32.const 0, i32x4.splat, end
]);

// The core's file for this engine: "vowel_filter_simd.wasm" where it
// validates a SIMD module, "vowel_filter.wasm" otherwise.
export function coreFile() {
  return WebAssembly.validate(simdProbe) ? "vowel_filter_simd.wasm" : "vowel_filter.wasm";
}

// `frames` itself when it is a whole number of frames from 1 to maxFrames;
// throws a RangeError naming `what` for anything else.
function frameCount(frames, what) {
  if (!Number.isInteger(frames) || frames < 1 || frames > maxFrames) {
    throw new RangeError(`${what} must be a whole number of frames from 1 to ${maxFrames}, not ${frames}`);
  }
  return frames;
}

// A vowel name or index as its index; throws a RangeError for anything else.
export function vowelIndex(vowel) {
  const index = typeof vowel === "number" ? vowel : vowelNames.indexOf(vowel);
  if (!Number.isInteger(index) || index < 0 || index >= vowelNames.length) {
    throw new RangeError(`not a vowel: ${vowel} (one of ${vowelNames.join(", ")}, or 0 to 10)`);
  }
  return index;
}

// One instance of the module, with every filter made from it. An instance
// is meant to be shared by all the filters of a realm (see exports.cpp).
export class VowelFilterCore {
  // From the module's bytes (an ArrayBuffer or a typed array) or a compiled
  // WebAssembly.Module.
  static async load(source) {
    const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
    return new VowelFilterCore(new WebAssembly.Instance(module, {}));
  }

  // Synchronously from a compiled module, as an AudioWorklet's scope needs.
  static fromModule(module) {
    return new VowelFilterCore(new WebAssembly.Instance(module, {}));
  }

  constructor(instance) {
    this.exports = instance.exports;
    this.heapBuffer = null;
    this.heapView = null;
  }

  // The module's memory as floats; made anew after the memory has grown.
  heap() {
    const buffer = this.exports.memory.buffer;
    if (buffer !== this.heapBuffer) {
      this.heapBuffer = buffer;
      this.heapView = new Float32Array(buffer);
    }
    return this.heapView;
  }

  // A filter for one channel at `sampleRate`, enabled on "A", as the plugin
  // starts, that processes up to `capacity` frames a call (a whole number
  // from 1 up; a RangeError otherwise, or when the memory cannot hold them).
  // Free it with free() when done.
  makeFilter(sampleRate, capacity = blockSize) {
    return new Filter(this, sampleRate, capacity);
  }

  // Filters for `channels` channels at `sampleRate`, each as makeFilter's,
  // set alike and run together. Free it with free() when done.
  makeMultichannelFilter(sampleRate, channels, capacity = blockSize) {
    return new MultichannelFilter(this, sampleRate, channels, capacity);
  }

  // Filters `samples` (a Float32Array, or an array of them, one per channel,
  // of one length) at `sampleRate` with fresh filters, one per channel, and
  // returns new arrays of the same shape. `settings`: vowel (default "A"),
  // enabled (default true), glide in milliseconds (default 0), and changes, a
  // list of { at: frame, vowel?, enabled?, glide? } in order of `at`, each
  // applied from its frame on. The samples go through in blocks of
  // `options.blockSize` frames (a whole number from 1 up; default: the
  // worklet's 128), each split where a change falls, as the worklet does when
  // a change lands on its call.
  render(samples, sampleRate, settings = {}, options = {}) {
    const channels = samples instanceof Float32Array ? [samples] : samples;
    const length = channels.length ? channels[0].length : 0;
    if (channels.some((channel) => channel.length !== length)) throw new RangeError("channels of different lengths");
    const block = frameCount(options.blockSize ?? blockSize, "blockSize");
    const changes = [...(settings.changes ?? [])];
    changes.forEach((change, i) => {
      if (!(Number.isInteger(change.at) && change.at >= 0) || (i > 0 && change.at < changes[i - 1].at)) {
        throw new RangeError(`change ${i}: "at" must be a frame, in order`);
      }
    });
    const filter = this.makeMultichannelFilter(sampleRate, channels.length, block);
    try {
      const outputs = channels.map(() => new Float32Array(length));
      filter.set(settings);
      let next = 0;
      for (let frame = 0; frame < length; ) {
        while (next < changes.length && changes[next].at <= frame) filter.set(changes[next++]);
        let end = Math.min(frame + block, length);
        if (next < changes.length) end = Math.min(end, changes[next].at);
        const slice = (channel) => channel.subarray(frame, end);
        filter.process(channels.map(slice), outputs.map(slice));
        frame = end;
      }
      return samples instanceof Float32Array ? outputs[0] : outputs;
    } finally {
      filter.free();
    }
  }
}

// One channel's filter, with a buffer of its own in the module's memory and
// a view of that buffer, made once and again only after the memory has grown,
// so that a call of `capacity` frames (the worklet's) allocates nothing.
// After free(), every method but free() throws.
export class Filter {
  constructor(core, sampleRate, capacity = blockSize) {
    frameCount(capacity, "capacity");
    this.core = core;
    this.handle = core.exports.vf_make(sampleRate);
    if (!this.handle) throw new RangeError(`cannot filter at ${sampleRate} Hz`);
    this.capacity = capacity;
    this.samples = core.exports.vf_alloc_samples(capacity);
    if (!this.samples) {
      core.exports.vf_free(this.handle);
      this.handle = 0;
      throw new RangeError(`out of memory for ${capacity} frames`);
    }
    this.viewBuffer = null;
    this.view = null;
  }

  // Applies those of vowel, enabled and glide that `settings` holds.
  set(settings) {
    this.checkLive();
    const { exports } = this.core;
    if (settings.vowel !== undefined) exports.vf_set_vowel(this.handle, vowelIndex(settings.vowel));
    if (settings.enabled !== undefined) exports.vf_set_enabled(this.handle, settings.enabled ? 1 : 0);
    if (settings.glide !== undefined) {
      if (typeof settings.glide !== "number") throw new RangeError(`glide must be milliseconds, not ${settings.glide}`);
      exports.vf_set_glide(this.handle, settings.glide);
    }
  }

  // Filters `input` into `output` (Float32Arrays of one length, which may be
  // the same array), through the module's memory: one processing call for up
  // to `capacity` frames, more calls of that many for a longer input.
  // Copies keep every bit, a NaN's payload included.
  process(input, output) {
    this.checkLive();
    const { capacity } = this;
    const view = this.samplesView();
    for (let start = 0; start < input.length; start += capacity) {
      const count = Math.min(capacity, input.length - start);
      view.set(count === input.length ? input : input.subarray(start, start + count));
      this.core.exports.vf_process(this.handle, this.samples, this.samples, count);
      output.set(count === capacity ? view : view.subarray(0, count), start);
    }
  }

  // As a new filter with the present settings.
  reset() {
    this.checkLive();
    this.core.exports.vf_reset(this.handle);
  }

  // Frees the filter and its buffer; again, it does nothing.
  free() {
    if (!this.handle) return;
    this.core.exports.vf_free_samples(this.samples);
    this.core.exports.vf_free(this.handle);
    this.handle = this.samples = 0;
    this.viewBuffer = this.view = null;
  }

  checkLive() {
    if (!this.handle) throw new Error("this filter has been freed");
  }

  // The filter's buffer as floats, made anew after the memory has grown.
  samplesView() {
    const { buffer } = this.core.exports.memory;
    if (buffer !== this.viewBuffer) {
      this.viewBuffer = buffer;
      this.view = new Float32Array(buffer, this.samples, this.capacity);
    }
    return this.view;
  }
}

// One Filter per channel, set alike: what the worklet, the page's renders and
// render() run. process() allocates nothing.
export class MultichannelFilter {
  constructor(core, sampleRate, channels, capacity = blockSize) {
    if (!Number.isInteger(channels) || channels < 1) throw new RangeError(`channels must be a whole number from 1 up, not ${channels}`);
    this.filters = [];
    try {
      for (let c = 0; c < channels; ++c) this.filters.push(new Filter(core, sampleRate, capacity));
    } catch (error) {
      this.free();
      throw error;
    }
  }

  get channels() {
    return this.filters.length;
  }

  // As Filter.set, on every channel.
  set(settings) {
    for (const filter of this.filters) filter.set(settings);
  }

  // Filters inputs[c] into outputs[c] for every channel c, as Filter.process:
  // the arrays of one channel of one length, the channels of any.
  process(inputs, outputs) {
    for (let c = 0; c < this.filters.length; ++c) this.filters[c].process(inputs[c], outputs[c]);
  }

  reset() {
    for (const filter of this.filters) filter.reset();
  }

  free() {
    for (const filter of this.filters) filter.free();
  }
}
