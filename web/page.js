// The page: a sound (a file the user opens or drops, or the demo's pulse
// train), the filter's settings, play and stop through the AudioWorklet
// (worklet.js), render and download, the output's peak against full scale,
// and two pictures: the vowels' magnitude responses measured through the
// core, and the spectrum of what plays.
//
// The main thread only reads files, draws and answers the controls: the
// measurements, the demo signal and the renders run in a worker
// (filter-worker.js), and the filter while playing in the worklet. Long
// files are read and rendered a piece at a time, so that no more than the
// sound itself and a few pieces are held at once.
//
// For scripts and the browser tests, window.vowelFilterPage holds the page's
// state: the sound, the settings and what plays.
import { coreFile, vowelNames } from "./vowel-filter.js";
import { declaredSampleRate, decodeFrames, defaultChannelMask, floatWavHeader, wavLayout } from "./wav.js";

const $ = (id) => document.getElementById(id);
const state = {
  module: null, // the compiled core (coreFile's), for the worklets and the worker
  sound: null, // { name, buffer: AudioBuffer, note, fileName: the download's name before its suffix, channelMask }
  settings: { vowel: "A", enabled: true, glide: 0 },
  context: null, // the AudioContext, made at the first Play
  playing: null, // { source, node, analyser, peak: the output's since the last change }
  responses: new Map(), // sample rate -> a promise of the worker's { decibels }
  busy: false, // a file is being read, or a sound rendered
};
window.vowelFilterPage = state;

function showMessage(text) {
  $("message").textContent = text;
  $("message").hidden = !text;
}

// Opened as a file, some browsers run no module, worker or worklet: the
// page says what to do instead (index.html shows the same when page.js
// itself cannot load).
function showFileAdvice() {
  $("file-advice").hidden = false;
  $("sound-status").textContent = "Not loaded: see above.";
}

// Every handler reports its failure on the page instead of throwing.
const guarded = (handler) => async (...args) => {
  try {
    await handler(...args);
  } catch (error) {
    showMessage(`Something went wrong: ${error.message}`);
  }
};

// ---- The worker ----

// Sends `message` to the worker; resolves to its answer.
let askWorker = null;

function startWorker() {
  const worker = new Worker("filter-worker.js", { type: "module" });
  const waiting = new Map();
  let lastId = 0;
  worker.onmessage = ({ data }) => {
    const { resolve, reject } = waiting.get(data.id);
    waiting.delete(data.id);
    if (data.error) reject(new Error(data.error));
    else resolve(data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    for (const { reject } of waiting.values()) reject(new Error(event.message || "the page's worker stopped"));
    waiting.clear();
  };
  askWorker = (message, transfer = []) => new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, { resolve, reject });
    worker.postMessage({ ...message, id }, transfer);
  });
}

// The vowels' measured responses at `sampleRate`, each rate measured once.
function responsesAt(sampleRate) {
  if (!state.responses.has(sampleRate)) state.responses.set(sampleRate, askWorker({ responses: sampleRate }));
  return state.responses.get(sampleRate);
}

// ---- The sound ----

function describe(buffer) {
  const channels = buffer.numberOfChannels === 1 ? "mono" : buffer.numberOfChannels === 2 ? "stereo" : `${buffer.numberOfChannels} channels`;
  const seconds = buffer.duration;
  const length = seconds < 60 ? `${seconds.toFixed(2)} s` : `${Math.floor(seconds / 60)} min ${(seconds % 60).toFixed(1)} s`;
  return `${buffer.sampleRate} Hz, ${channels}, ${length}`;
}

async function setSound(sound) {
  await stop();
  state.sound = sound;
  $("sound-status").textContent = `Sound: ${sound.name} (${describe(sound.buffer)})${sound.note ?? ""}`;
  $("headroom").textContent = "";
  $("render-status").textContent = "";
  updateButtons();
  drawResponse().catch((error) => showMessage(`Something went wrong: ${error.message}`));
}

async function useDemo() {
  showMessage("");
  const rate = 44100;
  const { samples } = await askWorker({ demo: rate });
  const buffer = new AudioBuffer({ length: samples.length, sampleRate: rate, numberOfChannels: 1 });
  buffer.copyToChannel(samples, 0);
  await setSound({ name: "the demo signal, a 110 Hz pulse train", buffer, fileName: "demo", channelMask: null });
}

function updateButtons() {
  $("play").disabled = !state.sound || !!state.playing;
  $("stop").disabled = !state.playing;
  $("render").disabled = !state.sound || state.busy;
}

// Shows the progress bar at `fraction` (0 to 1), or hides it (null).
function showProgress(fraction, label) {
  const bar = $("progress");
  bar.hidden = fraction === null;
  if (fraction !== null) {
    bar.value = fraction;
    bar.setAttribute("aria-label", label);
  }
}

// Bytes of a file read at a time, and frames of a sound rendered at a time
// (a whole number of the worklet's calls of 128 frames).
const readPiece = 1 << 20;
const renderPiece = 1 << 16;
// Enough of a WAV file's start to hold its header as most files have it.
const headerBytes = 1 << 16;

// The samples of a WAV file that modhost reads (wav.js), read as modhost
// reads them a piece at a time into an AudioBuffer; null for any other file.
async function readWavFile(file) {
  const head = await file.slice(0, headerBytes).arrayBuffer();
  let layout = wavLayout(head, file.size);
  const riffWave = /^RIFF.{4}WAVE/s.test(String.fromCharCode(...new Uint8Array(head, 0, Math.min(12, head.byteLength))));
  // Chunks before the samples larger than headerBytes: the layout from the whole file.
  if (!layout && riffWave && file.size > headerBytes) layout = wavLayout(await file.arrayBuffer(), file.size);
  if (!layout) return null;
  const { frames, channels, sampleRate, blockAlign, dataStart } = layout;
  if (frames === 0) return { frames };
  let buffer;
  try {
    buffer = new AudioBuffer({ length: frames, sampleRate, numberOfChannels: channels });
  } catch (error) {
    return { frames, refused: `${channels} channels at ${sampleRate} Hz: ${error.message}` };
  }
  const framesPerPiece = Math.max(1, Math.floor(readPiece / blockAlign));
  const piece = Array.from({ length: channels }, () => new Float32Array(framesPerPiece));
  let nonFinite = 0;
  for (let frame = 0; frame < frames; frame += framesPerPiece) {
    const count = Math.min(framesPerPiece, frames - frame);
    const start = dataStart + frame * blockAlign;
    const bytes = await file.slice(start, start + count * blockAlign).arrayBuffer();
    decodeFrames(layout, new DataView(bytes), piece, count);
    nonFinite += countNonFinite(piece, count);
    piece.forEach((samples, c) => buffer.copyToChannel(count === framesPerPiece ? samples : samples.subarray(0, count), c, frame));
    showProgress(frame / frames, "Opening the file");
  }
  return { frames, buffer, channelMask: layout.channelMask, nonFinite };
}

// Lets the page answer input between two pieces of work.
const yieldToPage = () => new Promise((resolve) => setTimeout(resolve, 0));

// Samples of `channels` (Float32Arrays) up to `frames` that are NaN or infinite.
function countNonFinite(channels, frames) {
  let count = 0;
  for (const samples of channels) for (let i = 0; i < frames; ++i) if (!Number.isFinite(samples[i])) ++count;
  return count;
}

// The same over a whole AudioBuffer, a piece at a time.
async function countNonFiniteIn(buffer) {
  let count = 0;
  const piece = new Float32Array(Math.min(buffer.length, renderPiece));
  for (let c = 0; c < buffer.numberOfChannels; ++c) {
    for (let frame = 0; frame < buffer.length; frame += piece.length) {
      buffer.copyFromChannel(piece, c, frame);
      count += countNonFinite([piece], Math.min(piece.length, buffer.length - frame));
      await yieldToPage();
    }
  }
  return count;
}

// Reads `file`: a WAV file of the encodings modhost reads as modhost reads
// it; any other file through the browser's decoder, at the sample rate its
// header declares, so that it is not resampled, or else at 48 kHz, saying so.
async function openFile(file) {
  showMessage("");
  if (state.busy) {
    showMessage(`“${file.name}” was not opened: wait until the file being read or rendered is done.`);
    return;
  }
  state.busy = true;
  updateButtons();
  try {
    await openFileNow(file);
  } finally {
    state.busy = false;
    showProgress(null);
    updateButtons();
  }
}

async function openFileNow(file) {
  $("sound-status").textContent = `Opening “${file.name}”…`;
  const restoreStatus = () => {
    $("sound-status").textContent = state.sound ? `Sound: ${state.sound.name} (${describe(state.sound.buffer)})${state.sound.note ?? ""}` : "";
  };
  const wav = await readWavFile(file);
  let buffer;
  let note = "";
  let channelMask = null;
  let nonFinite;
  if (wav) {
    if (wav.frames === 0) {
      restoreStatus();
      showMessage(`“${file.name}” holds no audio: its data chunk has no samples.`);
      return;
    }
    if (wav.refused) {
      restoreStatus();
      showMessage(`“${file.name}” cannot be played here (${wav.refused})`);
      return;
    }
    ({ buffer, channelMask, nonFinite } = wav);
  } else {
    const bytes = await file.arrayBuffer();
    const declared = declaredSampleRate(bytes);
    const rate = declared ?? 48000;
    try {
      buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    } catch {
      restoreStatus();
      showMessage(`“${file.name}” could not be decoded as sound. Open a WAV file, or another format this browser plays.`);
      return;
    }
    if (buffer.length === 0 || buffer.numberOfChannels === 0) {
      restoreStatus();
      showMessage(`“${file.name}” holds no audio: it decodes to no samples.`);
      return;
    }
    if (!declared) note = `; its own sample rate could not be read, so it was decoded at ${rate} Hz`;
    nonFinite = await countNonFiniteIn(buffer);
  }
  if (nonFinite) {
    note += `; ${nonFinite} of its samples are not numbers (NaN) or infinite: while the filter is engaged, ` +
      "its output is not a number from each of them to the end of its 128-frame block, then the filter starts afresh";
  }
  await setSound({ name: `“${file.name}”`, buffer, note, fileName: file.name.replace(/\.[^.]*$/, ""), channelMask });
}

// ---- Headroom ----

// What `peak`, the largest magnitude of some output, means for `what`.
function headroomText(what, peak) {
  if (!(peak > 0)) return `${what}: silence.`;
  const decibels = Math.abs(20 * Math.log10(peak)).toFixed(1);
  if (peak <= 1) return `${what} peaks at ${peak.toFixed(3)}, ${decibels} dB below full scale (1.0).`;
  return `${what} peaks at ${peak.toFixed(3)}, ${decibels} dB above full scale (1.0): the vowel makes it louder ` +
    "than the loudest a 16- or 24-bit file (or a sound card) can hold. A 32-bit float file keeps those peaks whole, " +
    `but converting it to 16-bit later clips them into clicks: turn it down by at least ${decibels} dB first.`;
}

function showHeadroom(what, peak) {
  $("headroom").textContent = headroomText(what, peak);
  $("headroom").classList.toggle("over", peak > 1);
}

// ---- The filter in a graph ----

const contextsWithWorklet = new WeakSet();

async function filterNode(context, channels) {
  if (!contextsWithWorklet.has(context)) {
    await context.audioWorklet.addModule("worklet.js");
    contextsWithWorklet.add(context);
  }
  return new AudioWorkletNode(context, "vowel-filter", {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [channels],
    channelCount: channels,
    channelCountMode: "explicit",
    channelInterpretation: "discrete",
    processorOptions: { module: state.module, settings: { ...state.settings } },
  });
}

async function play() {
  await stop();
  state.context ??= new AudioContext();
  const context = state.context;
  await context.resume();
  const { buffer } = state.sound;
  const node = await filterNode(context, buffer.numberOfChannels);
  const source = new AudioBufferSourceNode(context, { buffer, loop: true });
  const analyser = new AnalyserNode(context, { fftSize: 4096, smoothingTimeConstant: 0.6 });
  source.connect(node).connect(analyser).connect(context.destination);
  source.start();
  const playing = { source, node, analyser, peak: 0, levels: new Float32Array(analyser.frequencyBinCount) };
  node.port.onmessage = ({ data }) => {
    if (state.playing !== playing) return;
    playing.peak = Math.max(playing.peak, data.peak);
    showHeadroom("Playing, since the last change: the output", playing.peak);
  };
  state.playing = playing;
  updateButtons();
  $("spectrum-figure").hidden = false;
  $("spectrum-caption").textContent = `Spectrum of what plays (${state.sound.name}, looping)`;
  requestAnimationFrame(drawSpectrum);
}

async function stop() {
  const playing = state.playing;
  if (!playing) return;
  state.playing = null;
  playing.source.stop();
  playing.source.disconnect();
  playing.node.disconnect();
  playing.node.port.postMessage({ dispose: true });
  playing.analyser.disconnect();
  updateButtons();
  $("spectrum-caption").textContent = "Spectrum of what plays: press Play";
}

function changeSettings(change) {
  Object.assign(state.settings, change);
  const playing = state.playing;
  if (playing) {
    playing.node.port.postMessage(change);
    playing.peak = 0;
  }
  // Glide does not change the picture.
  if ("vowel" in change || "enabled" in change) paintResponse();
}

// The whole sound through the filter at its own sample rate, a piece at a
// time in the worker (in calls of 128 frames, as the worklet plays it), as
// a 32-bit float WAV built from the pieces.
async function renderAndDownload() {
  const { buffer, fileName, channelMask } = state.sound;
  const settings = { ...state.settings };
  const channels = buffer.numberOfChannels;
  state.busy = true;
  updateButtons();
  $("render-status").textContent = "Rendering…";
  $("headroom").textContent = "";
  try {
    const header = floatWavHeader(buffer.length, channels, buffer.sampleRate, channelMask ?? defaultChannelMask(channels));
    await askWorker({ render: { sampleRate: buffer.sampleRate, channels, settings } });
    const parts = [header];
    let peak = 0;
    try {
      for (let frame = 0; frame < buffer.length; frame += renderPiece) {
        showProgress(frame / buffer.length, "Rendering");
        const count = Math.min(renderPiece, buffer.length - frame);
        const piece = Array.from({ length: channels }, (_, c) => {
          const samples = new Float32Array(count);
          buffer.copyFromChannel(samples, c, frame);
          return samples;
        });
        const answer = await askWorker({ piece }, piece.map(({ buffer: bytes }) => bytes));
        parts.push(new Blob([answer.bytes]));
        peak = Math.max(peak, answer.peak);
      }
    } finally {
      await askWorker({ renderEnd: true });
    }
    const wav = new Blob(parts, { type: "audio/wav" });
    const name = `${fileName}-${settings.enabled ? settings.vowel : "bypassed"}.wav`;
    const link = Object.assign(document.createElement("a"), { href: URL.createObjectURL(wav), download: name });
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    $("render-status").textContent =
      `Rendered ${name}: ${buffer.length} frames at ${buffer.sampleRate} Hz, 32-bit float, ${wav.size} bytes.`;
    showHeadroom("The rendered file", peak);
  } finally {
    state.busy = false;
    showProgress(null);
    updateButtons();
  }
}

// ---- Pictures ----

const minimumFrequency = 50;
const frequencyTicks = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
const labelFont = "12px system-ui, sans-serif";

// Sizes `canvas` to its CSS size at the device's pixel ratio and returns a
// context that draws in CSS pixels, with that size.
function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  const pixels = [Math.round(width * ratio), Math.round(height * ratio)];
  if (canvas.width !== pixels[0] || canvas.height !== pixels[1]) [canvas.width, canvas.height] = pixels;
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g, width, height };
}

// Where a chart of `width` x `height` CSS pixels for 50 Hz to `top` Hz and
// `low` to `high` dB puts a frequency (x) and a level (y).
function chartMapping(width, height, top, low, high) {
  const left = 46;
  const right = width - 8;
  const bottom = height - 26;
  const x = (f) => left + ((right - left) * Math.log(f / minimumFrequency)) / Math.log(top / minimumFrequency);
  const y = (db) => 8 + ((bottom - 8) * (high - db)) / (high - low);
  return { width, height, top, low, high, left, right, bottom, x, y };
}

// Draws the axes of `map` with `g`. Labels that would overlap on a narrow
// chart are left out.
function drawAxes(g, { width, height, top, low, high, left, right, bottom, x, y }) {
  g.fillStyle = "#fff";
  g.fillRect(0, 0, width, height);
  g.font = labelFont;
  g.lineWidth = 1;
  g.strokeStyle = "#ddd";
  g.fillStyle = "#444";
  let labelEnd = -Infinity;
  for (const f of frequencyTicks.filter((f) => f <= top)) {
    g.beginPath();
    g.moveTo(x(f), 8);
    g.lineTo(x(f), bottom);
    g.stroke();
    const label = f >= 1000 ? `${f / 1000} kHz` : `${f} Hz`;
    const labelWidth = g.measureText(label).width;
    const at = Math.min(Math.max(x(f) - labelWidth / 2, 0), width - labelWidth);
    if (at > labelEnd + 6) {
      g.fillText(label, at, height - 6);
      labelEnd = at + labelWidth;
    }
  }
  const step = bottom - 8 < 150 ? 20 : 10;
  for (let db = Math.ceil(low / step) * step; db <= high; db += step) {
    g.beginPath();
    g.moveTo(left, y(db));
    g.lineTo(right, y(db));
    g.stroke();
    g.fillText(`${db} dB`, 2, y(db) + 4);
  }
}

// A line through `decibels[k]` at frequency k * `step`, within the chart of
// `map`: where bins crowd (high frequencies on the log axis), the highest and
// lowest of each CSS pixel's bins, so that a line costs its width in points.
function plot(g, { x, y, top, low }, step, decibels, colour, lineWidth) {
  g.strokeStyle = colour;
  g.lineWidth = lineWidth;
  g.beginPath();
  const first = Math.ceil(minimumFrequency / step);
  g.moveTo(x(first * step), y(Math.max(decibels[first], low)));
  let column = Math.floor(x(first * step));
  let [lowest, highest] = [Infinity, -Infinity];
  for (let k = first + 1; k < decibels.length && k * step <= top; ++k) {
    const at = x(k * step);
    const level = y(Math.max(decibels[k], low));
    if (Math.floor(at) === column) {
      lowest = Math.min(lowest, level);
      highest = Math.max(highest, level);
      continue;
    }
    if (lowest <= highest) {
      g.lineTo(column + 0.5, lowest);
      g.lineTo(column + 0.5, highest);
    }
    g.lineTo(at, level);
    column = Math.floor(at);
    [lowest, highest] = [Infinity, -Infinity];
  }
  g.stroke();
  g.lineWidth = 1;
}

// The response chart: the responses measured at the sound's rate, and a
// layer (a canvas outside the page) with the axes and every vowel in grey,
// for one rate and size, kept so that a change of vowel draws one line on
// it. A new layer is drawn a few lines a task, so that no task takes long.
const responseChart = { responses: null, rate: 0, layer: null, building: "" };
const responseLength = 8192; // measure.js's impulse, the worker's measurements
const responseMapping = (width, height, rate) => chartMapping(width, height, Math.min(10000, rate / 2), -50, 20);

// Draws the responses at the sound's rate once they are measured, after
// the page's next frame, so that the page lays out and shows what changed first.
async function drawResponse() {
  const rate = state.sound?.buffer.sampleRate ?? 44100;
  const responses = await responsesAt(rate);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  if (rate !== (state.sound?.buffer.sampleRate ?? 44100)) return; // another sound came meanwhile
  responseChart.responses = responses;
  responseChart.rate = rate;
  paintResponse();
}

async function buildLayer(key, width, height, pixels) {
  if (responseChart.building === key) return;
  responseChart.building = key;
  const { responses, rate } = responseChart;
  const canvas = Object.assign(document.createElement("canvas"), { width: pixels[0], height: pixels[1] });
  const g = canvas.getContext("2d");
  g.setTransform(pixels[0] / width, 0, 0, pixels[1] / height, 0, 0);
  const map = responseMapping(width, height, rate);
  drawAxes(g, map);
  const vowels = vowelNames.slice(1);
  for (let i = 0; i < vowels.length; ++i) {
    if (i % 4 === 0) {
      await yieldToPage();
      if (responseChart.building !== key) return; // a newer layer is wanted
    }
    plot(g, map, rate / responseLength, responses.decibels[vowels[i]], "#ccd", 1);
  }
  responseChart.layer = { key, rate, canvas };
  responseChart.building = "";
  paintResponse();
}

function paintResponse() {
  const { responses, rate, layer } = responseChart;
  const canvas = $("response");
  if (!responses || !canvas.clientWidth || !canvas.clientHeight) return; // not measured yet, or not laid out
  const { vowel, enabled } = state.settings;
  const engaged = enabled && vowel !== "Off";
  const what = engaged ? `the vowel ${vowel}` : "the filter bypassed (flat)";
  const text = `How loud ${what} lets each frequency through, at ${rate} Hz (measured from an impulse through the filter); the other vowels in grey`;
  $("response-caption").textContent = text;
  canvas.setAttribute("aria-label", text);
  const { g, width, height } = fitCanvas(canvas);
  const key = `${rate} ${canvas.width}x${canvas.height}`;
  if (layer?.key !== key) buildLayer(key, width, height, [canvas.width, canvas.height]);
  if (layer?.rate !== rate) return; // drawn when the layer is
  // The layer, stretched while a new one for a new size is drawn.
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.drawImage(layer.canvas, 0, 0, canvas.width, canvas.height);
  g.setTransform(canvas.width / width, 0, 0, canvas.height / height, 0, 0);
  plot(g, responseMapping(width, height, rate), rate / responseLength, responses.decibels[engaged ? vowel : "Off"], "#c33", 3);
}

function drawSpectrum() {
  const playing = state.playing;
  if (!playing) return;
  const { analyser, levels } = playing;
  analyser.getFloatFrequencyData(levels);
  const rate = analyser.context.sampleRate;
  const { g, width, height } = fitCanvas($("spectrum"));
  const map = chartMapping(width, height, Math.min(10000, rate / 2), -110, -10);
  drawAxes(g, map);
  plot(g, map, rate / analyser.fftSize, levels, "#236", 1.5);
  requestAnimationFrame(drawSpectrum);
}

// ---- Controls ----

// How each vowel is said: the mouth shapes the filter copies.
const vowelExamples = {
  Off: "Off (unchanged)", A: "A, as in “father”", AE: "AE, as in “cat”", E: "E, as in “bed”",
  EE: "EE, as in “see”", ER: "ER, as in “bird”", I: "I, as in “sit”", O: "O, as in “law”",
  OO: "OO, as in “food”", U: "U, as in “put”", UH: "UH, as in “cup”",
};

function setUpControls() {
  const vowel = $("vowel");
  for (const name of vowelNames) vowel.add(new Option(vowelExamples[name], name, false, name === state.settings.vowel));
  vowel.addEventListener("change", () => changeSettings({ vowel: vowel.value }));
  $("enabled").addEventListener("change", (event) => changeSettings({ enabled: event.target.checked }));
  $("glide").addEventListener("input", (event) => {
    $("glide-value").textContent = `${event.target.value} ms`;
    changeSettings({ glide: Number(event.target.value) });
  });
  $("file-input").addEventListener("change", guarded(async (event) => {
    const [file] = event.target.files;
    event.target.value = ""; // so that choosing the same file again opens it again
    if (file) await openFile(file);
  }));
  $("demo-button").addEventListener("click", guarded(useDemo));
  $("play").addEventListener("click", guarded(play));
  $("stop").addEventListener("click", guarded(stop));
  $("render").addEventListener("click", guarded(renderAndDownload));
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    $("drop-zone").classList.add("dragging");
  });
  document.addEventListener("dragleave", () => $("drop-zone").classList.remove("dragging"));
  document.addEventListener("drop", guarded(async (event) => {
    event.preventDefault();
    $("drop-zone").classList.remove("dragging");
    const [file] = event.dataTransfer.files;
    if (file) await openFile(file);
  }));
  new ResizeObserver(() => paintResponse()).observe($("response"));
}

(async () => {
  try {
    setUpControls();
    const file = coreFile();
    const response = await fetch(file);
    if (!response.ok) throw new Error(`${file}: ${response.status} ${response.statusText}`);
    state.module = await WebAssembly.compile(await response.arrayBuffer());
    startWorker();
    await askWorker({ module: state.module });
    responsesAt(44100); // measured while the demo signal is made
    await useDemo();
  } catch (error) {
    if (location.protocol === "file:") showFileAdvice();
    else showMessage(`Something went wrong: ${error.message}`);
  }
})();
