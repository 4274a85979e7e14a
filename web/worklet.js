// The vowel filter as an AudioWorklet processor, "vowel-filter": one filter
// per output channel (outputChannelCount; 1 where it is not given), each fed the
// input channel of the same index (silence where the input has none), 128
// frames a call.
//
// Made by the page with
//   new AudioWorkletNode(context, "vowel-filter", {
//     processorOptions: { module, settings }, // the compiled core (coreFile's); { vowel, enabled, glide }
//     outputChannelCount: [channels], ... })
// Settings change with node.port.postMessage({ vowel?, enabled?, glide? }),
// applied from the next call on; { dispose: true } frees the filters and lets
// the processor end. Every tenth of a second the processor posts
// { peak }: the largest magnitude of its output over that time, in any
// channel (0 for silence; NaNs do not count).
import { VowelFilterCore } from "./vowel-filter.js";

// One instance of the module for every processor of this scope.
let core = null;

// How often the output's peak is reported: every tenth of a second.
const reportFrames = Math.round(sampleRate / 10);

class VowelFilterProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, settings } = options.processorOptions;
    core ??= VowelFilterCore.fromModule(module);
    // Made here, once, rather than in process(): making a filter takes time.
    this.filter = core.makeMultichannelFilter(sampleRate, options.outputChannelCount?.[0] ?? 1);
    this.filter.set(settings);
    this.sources = new Array(this.filter.channels); // what each channel filters, this call
    this.silence = new Float32Array(128);
    this.peak = 0; // the output's largest magnitude since the last report
    this.framesToReport = reportFrames;
    this.report = { peak: 0 };
    this.disposed = false;
    this.port.onmessage = ({ data }) => {
      if (data.dispose) {
        this.filter.free();
        this.disposed = true;
        return;
      }
      this.filter.set(data);
    };
  }

  // Allocates nothing (no closure, no view, the report's message reused), so
  // that the audio thread makes no garbage to collect.
  process(inputs, outputs) {
    if (this.disposed) return false;
    const input = inputs[0];
    const output = outputs[0];
    const frames = output[0].length;
    if (this.silence.length !== frames) this.silence = new Float32Array(frames);
    for (let c = 0; c < this.sources.length; ++c) this.sources[c] = input[c] ?? this.silence;
    this.filter.process(this.sources, output);
    let peak = this.peak;
    for (let c = 0; c < output.length; ++c) {
      const channel = output[c];
      for (let i = 0; i < frames; ++i) {
        const magnitude = Math.abs(channel[i]);
        if (magnitude > peak) peak = magnitude; // a NaN is not a level
      }
    }
    this.peak = peak;
    this.framesToReport -= frames;
    if (this.framesToReport <= 0) {
      this.report.peak = peak;
      this.port.postMessage(this.report);
      this.peak = 0;
      this.framesToReport = reportFrames;
    }
    return true;
  }
}

registerProcessor("vowel-filter", VowelFilterProcessor);
