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
    this.calls = interfaceCalls(instance.exports);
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

  // Filters for `channels` channels at `sampleRate` (a whole number from 1
  // up), each channel as makeFilter's, set alike and run together: two or
  // more side by side in SIMD lanes where the build has them. Free it with
  // free() when done.
  makeMultichannelFilter(sampleRate, channels, capacity = blockSize) {
    return new MultichannelFilter(this, sampleRate, channels, capacity);
  }

  // Filters `samples` (a Float32Array, or an array of them, one per channel,
  // of one length) at `sampleRate` with a fresh makeMultichannelFilter, and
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

// The C interface's calls (exports.cpp) for a filter of one channel (the
// mono voice, vf_...) and for one of several (vf_multi_...), in one shape:
// make(sampleRate, channels), free, setVowel, setEnabled, setGlide, reset.
function interfaceCalls(exports) {
  return {
    mono: {
      make: (sampleRate) => exports.vf_make(sampleRate),
      free: exports.vf_free,
      setVowel: exports.vf_set_vowel,
      setEnabled: exports.vf_set_enabled,
      setGlide: exports.vf_set_glide,
      reset: exports.vf_reset,
    },
    multi: {
      make: (sampleRate, channels) => exports.vf_multi_make(sampleRate, channels),
      free: exports.vf_multi_free,
      setVowel: exports.vf_multi_set_vowel,
      setEnabled: exports.vf_multi_set_enabled,
      setGlide: exports.vf_multi_set_glide,
      reset: exports.vf_multi_reset,
    },
  };
}

// One filter of the C interface, of `channels` channels with `calls` (one of
// interfaceCalls': mono for one channel, multi for more), with a buffer of its own in the module's memory, each
// channel's `capacity` floats after the one before, and a view of each
// channel's part, made once and again only after the memory has grown, so
// that a call of `capacity` frames (the worklet's) allocates nothing. After
// free(), every method but free() throws.
class CoreFilter {
  constructor(core, calls, sampleRate, channels, capacity) {
    frameCount(capacity, "capacity");
    this.core = core;
    this.calls = calls;
    this.channels = channels;
    this.capacity = capacity;
    this.handle = calls.make(sampleRate, channels);
    if (!this.handle) throw new RangeError(`cannot filter at ${sampleRate} Hz`);
    // A count the C interface's 32-bit integer cannot hold is more than memory holds.
    const floats = capacity * channels;
    this.samples = floats <= maxFrames ? core.exports.vf_alloc_samples(floats) : 0;
    if (!this.samples) {
      calls.free(this.handle);
      this.handle = 0;
      throw new RangeError(`out of memory for ${capacity} frames of ${channels} channels`);
    }
    this.viewBuffer = null;
    this.views = new Array(channels);
  }

  // Applies those of vowel, enabled and glide that `settings` holds.
  set(settings) {
    this.checkLive();
    const { calls } = this;
    if (settings.vowel !== undefined) calls.setVowel(this.handle, vowelIndex(settings.vowel));
    if (settings.enabled !== undefined) calls.setEnabled(this.handle, settings.enabled ? 1 : 0);
    if (settings.glide !== undefined) {
      if (typeof settings.glide !== "number") throw new RangeError(`glide must be milliseconds, not ${settings.glide}`);
      calls.setGlide(this.handle, settings.glide);
    }
  }

  // Filters inputs[first + c] into outputs[first + c] for each of its
  // channels c (Float32Arrays, all of one length; an output may be its
  // input), through the module's memory: one processing call for up to
  // `capacity` frames, more calls of that many for a longer input. Copies
  // keep every bit, a NaN's payload included.
  processChannels(inputs, outputs, first) {
    this.checkLive();
    const { capacity, channels } = this;
    const length = inputs[first].length;
    for (let c = 0; c < channels; ++c) {
      if (inputs[first + c].length !== length || outputs[first + c].length !== length) {
        throw new RangeError("channels of different lengths");
      }
    }
    const views = this.channelViews();
    for (let start = 0; start < length; start += capacity) {
      const count = Math.min(capacity, length - start);
      for (let c = 0; c < channels; ++c) {
        const input = inputs[first + c];
        views[c].set(count === length ? input : input.subarray(start, start + count));
      }
      if (channels === 1) this.core.exports.vf_process(this.handle, this.samples, this.samples, count);
      else this.core.exports.vf_multi_process(this.handle, this.samples, this.samples, capacity, count);
      for (let c = 0; c < channels; ++c) {
        outputs[first + c].set(count === capacity ? views[c] : views[c].subarray(0, count), start);
      }
    }
  }

  // As a new filter with the present settings.
  reset() {
    this.checkLive();
    this.calls.reset(this.handle);
  }

  // Frees the filter and its buffer; again, it does nothing.
  free() {
    if (!this.handle) return;
    this.core.exports.vf_free_samples(this.samples);
    this.calls.free(this.handle);
    this.handle = this.samples = 0;
    this.viewBuffer = null;
    this.views.fill(null);
  }

  checkLive() {
    if (!this.handle) throw new Error("this filter has been freed");
  }

  // Each channel's part of the buffer as floats, made anew after the memory has grown.
  channelViews() {
    const { buffer } = this.core.exports.memory;
    if (buffer !== this.viewBuffer) {
      this.viewBuffer = buffer;
      for (let c = 0; c < this.channels; ++c) {
        this.views[c] = new Float32Array(buffer, this.samples + c * this.capacity * 4, this.capacity);
      }
    }
    return this.views;
  }
}

// One channel's filter: the mono voice, a CoreFilter of one channel that
// takes its arrays alone.
export class Filter {
  constructor(core, sampleRate, capacity = blockSize) {
    this.voice = new CoreFilter(core, core.calls.mono, sampleRate, 1, capacity);
    this.input = [null];
    this.output = [null];
  }

  set(settings) {
    this.voice.set(settings);
  }

  // Filters `input` into `output` (Float32Arrays of one length, which may be
  // the same array), as CoreFilter.processChannels.
  process(input, output) {
    this.input[0] = input;
    this.output[0] = output;
    try {
      this.voice.processChannels(this.input, this.output, 0);
    } finally {
      this.input[0] = this.output[0] = null;
    }
  }

  reset() {
    this.voice.reset();
  }

  free() {
    this.voice.free();
  }
}

// Filters for `channels` channels set alike: what the worklet, the page's
// renders and render() run. One channel is a Filter, the mono voice; more
// are filtered side by side in groups of up to the C interface's
// vf_multi_max_channels(), each a multichannel voice, whose every channel
// gives the mono voice's bits (a last group of one is the mono voice).
// process() allocates nothing, and meets one kind of object in every group
// (a CoreFilter), so that its compiled code stays monomorphic: a second kind
// was seen to make it allocate.
export class MultichannelFilter {
  constructor(core, sampleRate, channels, capacity = blockSize) {
    if (!Number.isInteger(channels) || channels < 1) throw new RangeError(`channels must be a whole number from 1 up, not ${channels}`);
    this.channels = channels;
    this.groups = [];
    this.firsts = []; // each group's first channel
    try {
      const most = core.exports.vf_multi_max_channels();
      for (let first = 0; first < channels; first += most) {
        const size = Math.min(most, channels - first);
        this.firsts.push(first);
        this.groups.push(new CoreFilter(core, size === 1 ? core.calls.mono : core.calls.multi, sampleRate, size, capacity));
      }
    } catch (error) {
      this.free();
      throw error;
    }
  }

  // As Filter.set, on every channel.
  set(settings) {
    for (let g = 0; g < this.groups.length; ++g) this.groups[g].set(settings);
  }

  // Filters inputs[c] into outputs[c] for every channel c, as
  // Filter.process: every channel's arrays of one length.
  process(inputs, outputs) {
    for (let g = 0; g < this.groups.length; ++g) this.groups[g].processChannels(inputs, outputs, this.firsts[g]);
  }

  reset() {
    for (let g = 0; g < this.groups.length; ++g) this.groups[g].reset();
  }

  free() {
    for (let g = 0; g < this.groups.length; ++g) this.groups[g].free();
  }
}
