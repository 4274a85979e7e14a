// The page's work off its main thread, as a module worker that page.js
// starts: the demo's pulse train, the vowels' measured responses, and
// renders of a whole sound through the core a piece at a time, so that
// neither the page nor its controls ever wait on them.
//
// Each message carries an `id`, and its answer the same `id` (or, where the
// work failed, { id, error }):
//   { module }                  the compiled core (coreFile's); first
//   { demo: sampleRate }        -> { samples }: the pulse train (measure.js)
//   { responses: sampleRate }   -> { decibels }: for each vowel name, Off
//                                  included, its magnitude response in dB
//                                  (a Float32Array, bin k at k * sampleRate / responseLength)
//   { render: { sampleRate, channels, settings } }
//                               -> {}: starts a render with fresh filters,
//                                  as the worklet starts, in calls of 128 frames
//   { piece: [Float32Array] }   -> { bytes, peak }: the piece's next frames,
//                                  one array per channel, filtered: as a float
//                                  WAV's interleaved samples, and the largest
//                                  magnitude among them (NaNs do not count).
//                                  Pieces must be whole calls (128 frames),
//                                  but for the last, so that the calls fall
//                                  where the worklet's do.
//   { renderEnd: true }         -> {}: frees the render's filters
// The arrays it answers with are transferred, not copied.
import { measureResponse, pulseTrain } from "./measure.js";
import { VowelFilterCore, vowelNames } from "./vowel-filter.js";
import { interleaveFloats } from "./wav.js";

let core = null;
let render = null; // the filters of the render under way

const work = {
  module({ module }) {
    core = VowelFilterCore.fromModule(module);
    return [{}];
  },
  demo({ demo }) {
    const samples = pulseTrain(demo);
    return [{ samples }, [samples.buffer]];
  },
  responses({ responses: sampleRate }) {
    const decibels = Object.fromEntries(vowelNames.map((vowel) => [
      vowel, Float32Array.from(measureResponse(core, sampleRate, { vowel }).decibels),
    ]));
    return [{ decibels }, Object.values(decibels).map(({ buffer }) => buffer)];
  },
  render({ render: { sampleRate, channels, settings } }) {
    render?.free();
    render = null;
    render = core.makeMultichannelFilter(sampleRate, channels);
    render.set(settings);
    return [{}];
  },
  piece({ piece }) {
    render.process(piece, piece);
    let peak = 0;
    for (const channel of piece) {
      for (const sample of channel) {
        const magnitude = Math.abs(sample);
        if (magnitude > peak) peak = magnitude;
      }
    }
    const bytes = interleaveFloats(piece, piece[0].length);
    return [{ bytes, peak }, [bytes]];
  },
  renderEnd() {
    render?.free();
    render = null;
    return [{}];
  },
};

self.onmessage = ({ data }) => {
  const kind = Object.keys(work).find((name) => name in data);
  try {
    const [answer, transfer = []] = work[kind](data);
    self.postMessage({ ...answer, id: data.id }, transfer);
  } catch (error) {
    self.postMessage({ id: data.id, error: error.message });
  }
};
