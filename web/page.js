// The page: a sound (a file the user opens or drops, or the demo's pulse
// train), the filter's settings, play and stop through the AudioWorklet
// (worklet.js), render and download, and two pictures: the chosen vowel's
// magnitude response measured through the core, and the spectrum of what
// plays.
//
// For scripts and the browser tests, window.vowelFilterPage holds the page's
// state: the core, the sound, the settings and what plays.
import { measureResponse, pulseTrain } from "./measure.js";
import { VowelFilterCore, vowelNames } from "./vowel-filter.js";
import { declaredSampleRate, encodeFloatWav, readWav } from "./wav.js";

const $ = (id) => document.getElementById(id);
const state = {
  module: null, // the compiled vowel_filter.wasm, for the worklets
  core: null, // an instance of it for the measurements
  sound: null, // { name, buffer: AudioBuffer, note, fileName: the download's name before its suffix }
  settings: { vowel: "A", enabled: true, glide: 0 },
  context: null, // the AudioContext, made at the first Play
  playing: null, // { source, node, analyser }
};
window.vowelFilterPage = state;

function showMessage(text) {
  $("message").textContent = text;
  $("message").hidden = !text;
}

// Every handler reports its failure on the page instead of throwing.
const guarded = (handler) => async (...args) => {
  try {
    await handler(...args);
  } catch (error) {
    showMessage(`Something went wrong: ${error.message}`);
  }
};

// ---- The sound ----

function describe(buffer) {
  const channels = buffer.numberOfChannels === 1 ? "mono" : `${buffer.numberOfChannels} channels`;
  return `${buffer.sampleRate} Hz, ${channels}, ${buffer.duration.toFixed(2)} s`;
}

async function setSound(sound) {
  await stop();
  state.sound = sound;
  $("sound-status").textContent = `Sound: ${sound.name} (${describe(sound.buffer)})${sound.note ?? ""}`;
  for (const id of ["play", "render"]) $(id).disabled = false;
  drawResponse();
}

function useDemo() {
  const rate = 44100;
  const samples = pulseTrain(rate);
  const buffer = new AudioBuffer({ length: samples.length, sampleRate: rate, numberOfChannels: 1 });
  buffer.copyToChannel(samples, 0);
  showMessage("");
  return setSound({ name: "the demo signal, a 110 Hz pulse train", buffer, fileName: "demo" });
}

function countNonFinite(buffer) {
  let count = 0;
  for (let c = 0; c < buffer.numberOfChannels; ++c) {
    for (const sample of buffer.getChannelData(c)) if (!Number.isFinite(sample)) ++count;
  }
  return count;
}

// Reads `file`: a WAV file of the encodings modhost reads as modhost reads
// it; any other file through the browser's decoder, at the sample rate its
// header declares, so that it is not resampled, or else at 48 kHz, saying so.
async function openFile(file) {
  showMessage("");
  const bytes = await file.arrayBuffer();
  const wav = readWav(bytes);
  let buffer;
  let note = "";
  if (wav) {
    const frames = wav.channels[0].length;
    if (frames === 0) {
      showMessage(`“${file.name}” holds no audio: its data chunk has no samples.`);
      return;
    }
    try {
      buffer = new AudioBuffer({ length: frames, sampleRate: wav.sampleRate, numberOfChannels: wav.channels.length });
    } catch (error) {
      showMessage(`“${file.name}” cannot be played here (${wav.channels.length} channels at ${wav.sampleRate} Hz): ${error.message}`);
      return;
    }
    wav.channels.forEach((samples, c) => buffer.copyToChannel(samples, c));
  } else {
    const declared = declaredSampleRate(bytes);
    const rate = declared ?? 48000;
    try {
      buffer = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    } catch {
      showMessage(`“${file.name}” could not be decoded as sound. Open a WAV file, or another format this browser plays.`);
      return;
    }
    if (buffer.length === 0 || buffer.numberOfChannels === 0) {
      showMessage(`“${file.name}” holds no audio: it decodes to no samples.`);
      return;
    }
    if (!declared) note = `; its own sample rate could not be read, so it was decoded at ${rate} Hz`;
  }
  const nonFinite = countNonFinite(buffer);
  if (nonFinite) {
    note += `; ${nonFinite} of its samples are not numbers (NaN) or infinite: while the filter is engaged, ` +
      "its output is not a number from each of them to the end of its 128-frame block, then the filter starts afresh";
  }
  await setSound({ name: `“${file.name}”`, buffer, note, fileName: file.name.replace(/\.[^.]*$/, "") });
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
  state.playing = { source, node, analyser };
  $("play").disabled = true;
  $("stop").disabled = false;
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
  $("play").disabled = !state.sound;
  $("stop").disabled = true;
  $("spectrum-caption").textContent = "Spectrum of what plays: press Play";
}

function changeSettings(change) {
  Object.assign(state.settings, change);
  state.playing?.node.port.postMessage(change);
  drawResponse();
}

// The whole sound through the filter at its own sample rate, in an offline
// context at that rate, as a 32-bit float WAV.
async function renderAndDownload() {
  const { buffer, fileName } = state.sound;
  const button = $("render");
  button.disabled = true;
  $("render-status").textContent = "Rendering…";
  try {
    const context = new OfflineAudioContext({
      numberOfChannels: buffer.numberOfChannels,
      length: buffer.length,
      sampleRate: buffer.sampleRate,
    });
    const node = await filterNode(context, buffer.numberOfChannels);
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(node).connect(context.destination);
    source.start();
    const rendered = await context.startRendering();
    node.port.postMessage({ dispose: true });
    const channels = Array.from({ length: rendered.numberOfChannels }, (_, c) => rendered.getChannelData(c));
    const wav = new Blob([encodeFloatWav(channels, rendered.sampleRate)], { type: "audio/wav" });
    const { vowel, enabled } = state.settings;
    const name = `${fileName}-${enabled ? vowel : "bypassed"}.wav`;
    const link = Object.assign(document.createElement("a"), { href: URL.createObjectURL(wav), download: name });
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    $("render-status").textContent =
      `Rendered ${name}: ${rendered.length} frames at ${rendered.sampleRate} Hz, 32-bit float, ${wav.size} bytes.`;
  } finally {
    button.disabled = false;
  }
}

// ---- Pictures ----

const minimumFrequency = 50;
const frequencyTicks = [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];

// Draws axes on `canvas` for 50 Hz to `top` Hz and `low` to `high` dB, and
// returns the mapping from frequency and level to the canvas.
function axes(canvas, top, low, high) {
  const g = canvas.getContext("2d");
  const { width, height } = canvas;
  const left = 50;
  const bottom = height - 24;
  g.fillStyle = "#fff";
  g.fillRect(0, 0, width, height);
  g.font = "12px sans-serif";
  g.strokeStyle = "#ddd";
  g.fillStyle = "#444";
  const x = (f) => left + ((width - left - 10) * Math.log(f / minimumFrequency)) / Math.log(top / minimumFrequency);
  const y = (db) => 8 + ((bottom - 8) * (high - db)) / (high - low);
  for (const f of frequencyTicks.filter((f) => f <= top)) {
    g.beginPath();
    g.moveTo(x(f), 8);
    g.lineTo(x(f), bottom);
    g.stroke();
    g.fillText(f >= 1000 ? `${f / 1000} kHz` : `${f} Hz`, Math.min(x(f) - 14, width - 42), height - 8);
  }
  for (let db = Math.ceil(low / 10) * 10; db <= high; db += 10) {
    g.beginPath();
    g.moveTo(left, y(db));
    g.lineTo(width - 10, y(db));
    g.stroke();
    g.fillText(`${db} dB`, 4, y(db) + 4);
  }
  return { g, x, y, top };
}

function plot({ g, x, y, top }, frequencies, decibels, colour, lineWidth) {
  g.strokeStyle = colour;
  g.lineWidth = lineWidth;
  g.beginPath();
  let started = false;
  frequencies.forEach((f, k) => {
    if (f < minimumFrequency || f > top) return;
    if (started) g.lineTo(x(f), y(decibels[k]));
    else g.moveTo(x(f), y(decibels[k]));
    started = true;
  });
  g.stroke();
  g.lineWidth = 1;
}

function drawResponse() {
  if (!state.core) return;
  const rate = state.sound?.buffer.sampleRate ?? 44100;
  const { vowel, enabled } = state.settings;
  const canvas = $("response");
  const view = axes(canvas, Math.min(10000, rate / 2), -50, 20);
  // Every vowel faintly, the chosen one (or the flat bypass) boldly.
  for (const other of vowelNames.slice(1)) {
    const { frequencies, decibels } = measureResponse(state.core, rate, { vowel: other });
    plot(view, frequencies, decibels, "#ccd", 1);
  }
  const { frequencies, decibels } = measureResponse(state.core, rate, { vowel, enabled });
  plot(view, frequencies, decibels, "#c33", 3);
  const what = enabled && vowel !== "Off" ? `the vowel ${vowel}` : "the filter bypassed (flat)";
  const text = `Magnitude response of ${what} at ${rate} Hz, measured from an impulse through the filter; the other vowels in grey`;
  $("response-caption").textContent = text;
  canvas.setAttribute("aria-label", text);
}

function drawSpectrum() {
  const playing = state.playing;
  if (!playing) return;
  const { analyser } = playing;
  const levels = new Float32Array(analyser.frequencyBinCount);
  analyser.getFloatFrequencyData(levels);
  const rate = analyser.context.sampleRate;
  const view = axes($("spectrum"), Math.min(10000, rate / 2), -110, -10);
  const frequencies = Float64Array.from(levels, (_, k) => (k * rate) / analyser.fftSize);
  plot(view, frequencies, Array.from(levels, (db) => Math.max(db, -110)), "#236", 1.5);
  requestAnimationFrame(drawSpectrum);
}

// ---- Controls ----

function setUpControls() {
  const vowel = $("vowel");
  for (const name of vowelNames) vowel.add(new Option(name, name, false, name === state.settings.vowel));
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
}

guarded(async () => {
  setUpControls();
  const response = await fetch("vowel_filter.wasm");
  if (!response.ok) throw new Error(`vowel_filter.wasm: ${response.status} ${response.statusText}`);
  state.module = await WebAssembly.compile(await response.arrayBuffer());
  state.core = await VowelFilterCore.load(state.module);
  await useDemo();
})();
