// The vowel filter as an AudioWorklet processor, "vowel-filter": one filter
// per output channel (outputChannelCount; 1 where it is not given), each fed the
// input channel of the same index (silence where the input has none), 128
// frames a call.
//
// Made by the page with
//   new AudioWorkletNode(context, "vowel-filter", {
//     processorOptions: { module, settings }, // a compiled vowel_filter.wasm; { vowel, enabled, glide }
//     outputChannelCount: [channels], ... })
// Settings change with node.port.postMessage({ vowel?, enabled?, glide? }),
// applied from the next call on; { dispose: true } frees the filters and lets
// the processor end.
import { VowelFilterCore } from "./vowel-filter.js";

// One instance of the module for every processor of this scope.
let core = null;

class VowelFilterProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { module, settings } = options.processorOptions;
    core ??= VowelFilterCore.fromModule(module);
    // Made here, once, rather than in process(): making a filter takes time.
    this.filters = Array.from({ length: options.outputChannelCount?.[0] ?? 1 }, () => {
      const filter = core.makeFilter(sampleRate);
      filter.set(settings);
      return filter;
    });
    this.silence = new Float32Array(128);
    this.disposed = false;
    this.port.onmessage = ({ data }) => {
      if (data.dispose) {
        this.filters.forEach((filter) => filter.free());
        this.filters = [];
        this.disposed = true;
        return;
      }
      this.filters.forEach((filter) => filter.set(data));
    };
  }

  // Allocates nothing (no closure, no view), so that the audio thread makes
  // no garbage to collect.
  process(inputs, outputs) {
    if (this.disposed) return false;
    const input = inputs[0];
    const output = outputs[0];
    if (this.silence.length !== output[0].length) this.silence = new Float32Array(output[0].length);
    for (let c = 0; c < output.length; ++c) this.filters[c].process(input[c] ?? this.silence, output[c]);
    return true;
  }
}

registerProcessor("vowel-filter", VowelFilterProcessor);
