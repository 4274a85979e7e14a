// The page (build/web/site, scripts/build-web) as a user meets it, in
// Debian's Chromium, headless, driven by puppeteer-core: files opened through
// the file input, controls clicked and chosen, the rendered file downloaded
// and compared byte for byte with modhost.exe's render through
// vowel_filter.dll (build/win32, run under wine: run this inside
// scripts/with-wine). No console error on any path; screenshots go to
// build/web/page.png (a desktop) and page-phone.png.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

import { launchChromium, serveSite } from "./chromium.mjs";
import { measureResponse } from "../../web/measure.js";
import { VowelFilterCore, vowelNames } from "../../web/vowel-filter.js";
import { interleaveFloats, readWav } from "../../web/wav.js";

const root = fileURLToPath(new URL("../../", import.meta.url));
const site = join(root, "build/web/site");
const win32 = join(root, "build/win32");
const work = mkdtempSync(join(tmpdir(), "vowel-filter-page-"));
// The core in node, for what the page's sound should be.
const core = await VowelFilterCore.load(readFileSync(join(site, "vowel_filter.wasm")));

let browser;
let server;
let address;
before(async () => {
  server = await serveSite(site);
  ({ address } = server);
  browser = await launchChromium(join(work, "profile"));
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// A fresh page, loaded and ready (the demo signal in place), with every
// console error, uncaught exception and failed request collected in `problems`;
// at `viewport`, with `beforeLoad` (a function) run in it before its own scripts.
async function openPage({ viewport, beforeLoad } = {}) {
  const page = await browser.newPage();
  if (viewport) await page.setViewport(viewport);
  if (beforeLoad) await page.evaluateOnNewDocument(beforeLoad);
  const problems = [];
  page.on("console", (message) => message.type() === "error" && problems.push(`console: ${message.text()}`));
  page.on("pageerror", (error) => problems.push(`exception: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  page.on("response", (response) => response.status() >= 400 && problems.push(`${response.status()}: ${response.url()}`));
  const downloads = mkdtempSync(join(work, "downloads-"));
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
  await page.goto(address);
  await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: the demo"));
  return { page, problems, session, downloads };
}

const text = (page, selector) => page.$eval(selector, (element) => element.textContent);
const arrayBufferOf = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

// modhost.exe's render of `input` through vowel_filter.dll, as 32-bit float.
function modhostRender(input, vowel, options = []) {
  const output = join(work, `modhost-${vowel}.wav`);
  execFileSync(join(root, "scripts/wine-run"),
    ["./modhost.exe", "process", "vowel_filter.dll", input, output, "--pin", `Vowel=${vowel}`, "--float", "--no-sleep",
      "--overwrite", "-q", ...options], { cwd: win32, stdio: ["ignore", "inherit", "inherit"] });
  return readFileSync(output);
}

// Sets the Glide slider to `milliseconds` by keyboard, as a user does.
async function setGlide(page, milliseconds) {
  await page.focus("#glide");
  await page.keyboard.press("Home");
  for (let i = 0; i < milliseconds / 10; ++i) await page.keyboard.press("ArrowRight");
  assert.equal(await text(page, "#glide-value"), `${milliseconds} ms`);
}

// Opens `path` through the file input, chooses `vowel` (and the glide),
// renders and returns the downloaded file.
// Clicks Render and waits until the download completes; fails after
// `minutes`, or if the download is cancelled, with what the page shows.
async function renderAndWait({ page, session }, minutes = 3) {
  let timer;
  const finished = new Promise((resolve, reject) => {
    session.on("Browser.downloadProgress", ({ state }) => {
      if (state === "completed") resolve();
      if (state === "canceled") reject(new Error("the download was cancelled"));
    });
    timer = setTimeout(() => reject(new Error(`no download in ${minutes} minutes`)), minutes * 60000);
  });
  try {
    await page.waitForSelector("#render:not([disabled])");
    await page.click("#render");
    await finished;
  } catch (error) {
    throw new Error(`${error.message}; the page shows: ${await page.$eval("main", (main) => main.innerText).catch(() => "")}`);
  } finally {
    clearTimeout(timer);
    session.removeAllListeners("Browser.downloadProgress");
  }
}

async function renderThroughPage({ page, session, downloads }, path, vowel, glide = 0) {
  const file = basename(path);
  await (await page.$("#file-input")).uploadFile(path);
  await page.waitForFunction((file) => document.querySelector("#sound-status").textContent.startsWith(`Sound: “${file}”`), {}, file);
  await page.select("#vowel", vowel);
  await setGlide(page, glide);
  await renderAndWait({ page, session });
  return readFileSync(join(downloads, `${file.replace(/\.wav$/, "")}-${vowel}.wav`));
}

// A WAV file's chunks: { id: bytes } (the first of each id).
function chunksOf(file) {
  const chunks = {};
  for (let at = 12; at + 8 <= file.length; ) {
    const size = file.readUInt32LE(at + 4);
    chunks[file.toString("latin1", at, at + 4)] ??= file.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// The channel mask of a WAV file as libsndfile reads it; null where it reads none.
function sndfileChannelMask(path) {
  const mask = /Channel Mask\s*:\s*(0x[0-9A-Fa-f]+)/.exec(execFileSync("sndfile-info", [path]).toString());
  return mask ? Number(mask[1]) : null;
}

// A 32-bit float mono WAV at 44.1 kHz of these sample bit patterns.
function floatWav(path, patterns) {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + 4 * patterns.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(4 * 44100, 28);
  header.writeUInt16LE(4, 32);
  header.writeUInt16LE(32, 34);
  header.write("data", 36);
  header.writeUInt32LE(4 * patterns.length, 40);
  writeFileSync(path, Buffer.concat([header, Buffer.from(patterns.buffer)]));
}

test("a WAV opened through the file input, rendered and downloaded, equals modhost.exe's render with the DLL byte for byte", async () => {
  const opened = await openPage();
  // Noise over the whole range of 32-bit integers, where dividing by 2^31 and
  // by 2^31 - 1 round apart.
  let state = 1;
  const fullScale = Int32Array.from({ length: 24000 }, () => (state = (Math.imul(state, 1664525) + 1013904223) | 0));
  const cases = [
    // sox makes each file, each channel with its own signal (so that channels
    // swapped or fed from one show); rates unlike the browser's own, so that
    // any resampling shows, and a glide, which a setting held from the start does not use
    { name: "noise-stereo", sox: ["-r", "22050", "-c", "2", "-e", "floating-point", "-b", "32"], synth: ["1.3", "pinknoise", "brownnoise"], vowel: "O", glide: 0 },
    { name: "chirp-mono", sox: ["-r", "96000", "-c", "1", "-e", "signed-integer", "-b", "16"], synth: ["0.7", "sine", "50:20000"], vowel: "EE", glide: 250 },
    { name: "noise-24bit", sox: ["-r", "11025", "-c", "3", "-e", "signed-integer", "-b", "24"], synth: ["0.5", "whitenoise", "sine", "300", "square", "77"], vowel: "UH", glide: 0 },
    { name: "noise-32bit", sox: ["-r", "48000", "-c", "1", "-e", "signed-integer", "-b", "32"], integers: fullScale, vowel: "A", glide: 30 },
    // a chunk before the samples larger than the page reads of a header at first, and odd-sized
    { name: "tags-first", sox: ["-r", "44100", "-c", "2", "-b", "16"], synth: ["0.4", "sine", "300", "pinknoise"], vowel: "OO", glide: 0, chunkFirst: 100001 },
  ];
  for (const { name, sox, synth, integers, chunkFirst, vowel, glide } of cases) {
    const input = join(work, `${name}.wav`);
    if (integers) execFileSync("sox", ["-t", "s32", ...sox, "-", input], { input: Buffer.from(integers.buffer) });
    else execFileSync("sox", ["-n", ...sox, input, "synth", ...synth, "vol", "0.6"]);
    if (chunkFirst) {
      const bytes = readFileSync(input);
      const data = bytes.indexOf("data", 12);
      const chunk = Buffer.alloc(8 + chunkFirst + (chunkFirst & 1), 0x20);
      chunk.write("LIST", 0);
      chunk.writeUInt32LE(chunkFirst, 4);
      const file = Buffer.concat([bytes.subarray(0, data), chunk, bytes.subarray(data)]);
      file.writeUInt32LE(file.length - 8, 4);
      writeFileSync(input, file);
    }
    const downloaded = await renderThroughPage(opened, input, vowel, glide);
    const expected = modhostRender(input, vowel);
    const channels = chunksOf(expected)["fmt "].readUInt16LE(2);
    if (channels <= 2) {
      assert.equal(downloaded.length, expected.length, `${name}: length`);
      assert.ok(downloaded.equals(expected), `${name}: the downloaded file differs from modhost's`);
    } else {
      // Above two channels the page writes the extensible layout, with the
      // source's channel mask (sox gives three channels none), where modhost
      // writes the plain one: the samples must be the same bytes.
      const [page, host] = [chunksOf(downloaded), chunksOf(expected)];
      assert.deepEqual([page["fmt "].readUInt16LE(0), page["fmt "].readUInt32LE(20), page["fmt "].readUInt16LE(24)], [0xfffe, 0, 3], `${name}: fmt`);
      assert.ok(page["fmt "].subarray(2, 16).equals(host["fmt "].subarray(2, 16)), `${name}: channels, rate and block size`);
      assert.ok(page.fact.equals(host.fact), `${name}: fact`);
      assert.ok(page.data.equals(host.data), `${name}: the samples differ from modhost's`);
    }
    assert.match(await text(opened.page, "#render-status"), new RegExp(`Rendered ${name}-${vowel}.wav`));
  }
  assert.deepEqual(readdirSync(opened.downloads).sort(), cases.map(({ name, vowel }) => `${name}-${vowel}.wav`).sort());
  assert.deepEqual(opened.problems, []);
  await opened.page.close();
});

test("NaN and infinite input samples: bypassed kept bit for bit; engaged not finite to the end of their 128-frame block, as modhost renders in blocks of 128", async () => {
  const opened = await openPage();
  const patterns = new Uint32Array(new Float32Array(4096).map((_, i) => 0.5 * Math.sin(0.1 * i)).buffer);
  const marked = { 300: 0x7fc00001, 2000: 0xffc12345, 3000: 0x7f800001 /* signalling */, 3500: 0xff800000 /* -infinity */ };
  for (const [at, pattern] of Object.entries(marked)) patterns[at] = pattern;
  const input = join(work, "holes.wav");
  floatWav(input, patterns);

  const bypassed = await renderThroughPage(opened, input, "Off");
  assert.ok(bypassed.equals(modhostRender(input, "Off")), "bypassed: differs from modhost's copy");
  assert.match(await text(opened.page, "#sound-status"), /4 of its samples are not numbers \(NaN\) or infinite/);

  const samples = (file) => new Float32Array(file.buffer.slice(file.byteOffset + 58));
  const engaged = samples(await renderThroughPage(opened, input, "A"));
  const expected = samples(modhostRender(input, "A", ["--block-size", "128"]));
  const blockEnds = Object.keys(marked).map((at) => [Number(at), (Math.floor(at / 128) + 1) * 128]);
  engaged.forEach((sample, i) => {
    const inHole = blockEnds.some(([at, end]) => i >= at && i < end);
    assert.equal(Number.isFinite(sample), !inHole, `frame ${i}`);
    // WebAssembly does not fix a NaN's payload: only finite samples are compared by their bits.
    if (!inHole) assert.equal(Object.is(sample, expected[i]), true, `frame ${i}: ${sample} != ${expected[i]}`);
    else assert.equal(Number.isFinite(expected[i]), false, `frame ${i}: finite in modhost's render`);
  });
  assert.deepEqual(opened.problems, []);
  await opened.page.close();
});

test("changing the vowel and the glide while playing in real time: the output keeps going with no NaN", async () => {
  const { page, problems } = await openPage();
  await page.click("#play");
  await page.waitForFunction(() => window.vowelFilterPage.playing && window.vowelFilterPage.context.state === "running");
  const watch = () => page.evaluate(async () => {
    // The output's latest samples, read as they pass, for about 0.3 s of time.
    const { context, playing } = window.vowelFilterPage;
    const samples = new Float32Array(playing.analyser.fftSize);
    const start = context.currentTime;
    let nonFinite = 0;
    let loudest = 0;
    while (context.currentTime - start < 0.3) {
      playing.analyser.getFloatTimeDomainData(samples);
      for (const x of samples) {
        if (!Number.isFinite(x)) ++nonFinite;
        else loudest = Math.max(loudest, Math.abs(x));
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    return { nonFinite, loudest, elapsed: context.currentTime - start };
  });
  // Every vowel in turn by keyboard, at once and then gliding, and the switch
  // off and on, while it plays.
  const steps = [() => page.focus("#vowel"), ...[...Array(10)].map(() => () => page.keyboard.press("ArrowDown"))];
  steps.push(() => setGlide(page, 200), () => page.focus("#vowel"),
    ...[...Array(5)].map(() => () => page.keyboard.press("ArrowUp")),
    () => page.click("#enabled"), () => page.click("#enabled"), () => page.select("#vowel", "Off"));
  for (const step of steps) {
    await step();
    const { nonFinite, loudest, elapsed } = await watch();
    const vowel = await page.$eval("#vowel", (select) => select.value);
    assert.equal(nonFinite, 0, `vowel ${vowel}: non-finite output`);
    assert.ok(loudest > 0.001, `vowel ${vowel}: the output went quiet (${loudest})`);
    assert.ok(elapsed >= 0.3, `vowel ${vowel}: the context's time stalled`);
  }
  assert.equal(await page.$eval("#vowel", (select) => select.value), "Off");
  await page.click("#stop");
  assert.equal(await page.evaluate(() => window.vowelFilterPage.playing), null);
  assert.equal(await text(page, "#spectrum-caption"), "Spectrum of what plays: press Play");
  assert.deepEqual(problems, []);
  await page.close();
});

test("a vowel chosen while playing is heard at once: the spectrum of what plays takes that vowel's response", async () => {
  const { page, problems } = await openPage();
  await page.click("#play");
  await page.waitForFunction(() => window.vowelFilterPage.playing && window.vowelFilterPage.context.state === "running");
  const rate = await page.evaluate(() => window.vowelFilterPage.context.sampleRate);
  // The demo's pulse train holds every harmonic of 110 Hz up to 5 kHz at one
  // level, so what plays has, at each of them, the level of the response.
  const harmonics = Array.from({ length: 45 }, (_, k) => 110 * (k + 1));
  const responses = vowelNames.slice(1).map((vowel) => {
    const { frequencies, decibels } = measureResponse(core, rate, { vowel });
    return harmonics.map((f) => decibels[Math.round((f / frequencies[1]))]);
  });
  // The level at each harmonic, from the analyser after 0.4 s of the context's time.
  const heard = () => page.evaluate(async (harmonics) => {
    const { context, playing: { analyser } } = window.vowelFilterPage;
    const start = context.currentTime;
    while (context.currentTime - start < 0.4) await new Promise((resolve) => setTimeout(resolve, 20));
    const levels = new Float32Array(analyser.frequencyBinCount);
    analyser.getFloatFrequencyData(levels);
    const binOf = (f) => Math.round((f * analyser.fftSize) / context.sampleRate);
    return harmonics.map((f) => Math.max(...levels.subarray(binOf(f) - 2, binOf(f) + 3)));
  }, harmonics);
  const correlation = (a, b) => {
    const mean = (x) => x.reduce((sum, v) => sum + v, 0) / x.length;
    const [ma, mb] = [mean(a), mean(b)];
    const dot = (x, mx, y, my) => x.reduce((sum, v, i) => sum + (v - mx) * (y[i] - my), 0);
    return dot(a, ma, b, mb) / Math.sqrt(dot(a, ma, a, ma) * dot(b, mb, b, mb));
  };
  for (const vowel of ["A", "EE", "OO", "AE", "UH"]) {
    await page.select("#vowel", vowel);
    const levels = await heard();
    const scores = responses.map((response) => correlation(levels, response));
    const best = vowelNames[1 + scores.indexOf(Math.max(...scores))];
    assert.equal(best, vowel, `chose ${vowel}, heard ${best}: ${scores.map((score, i) => `${vowelNames[i + 1]} ${score.toFixed(2)}`).join(", ")}`);
  }
  await page.click("#stop");
  assert.deepEqual(problems, []);
  await page.close();
});

test("files of other formats are decoded at the sample rate they declare, not resampled", async () => {
  const { page, problems } = await openPage();
  const cases = [
    { file: "tone.flac", sox: ["-r", "22050", "-c", "1", "-b", "16"], expected: "22050 Hz, mono, 0.50 s" },
    { file: "tone.ogg", sox: ["-r", "32000", "-c", "2"], expected: "32000 Hz, stereo, 0.50 s" },
    { file: "tone-8bit.wav", sox: ["-r", "8000", "-c", "1", "-e", "unsigned-integer", "-b", "8"], expected: "8000 Hz, mono, 0.50 s" },
  ];
  for (const { file, sox, expected } of cases) {
    const path = join(work, file);
    execFileSync("sox", ["-n", ...sox, path, "synth", "0.5", "sine", "440", "vol", "0.5"]);
    await (await page.$("#file-input")).uploadFile(path);
    await page.waitForFunction((file) => document.querySelector("#sound-status").textContent.startsWith(`Sound: “${file}”`), {}, file);
    assert.equal(await text(page, "#sound-status"), `Sound: “${file}” (${expected})`);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

test("a file that cannot be decoded, or holds no audio, gives its message and no exception", async () => {
  const { page, problems } = await openPage();
  const emptyWav = Buffer.alloc(44);
  emptyWav.write("RIFF", 0);
  emptyWav.writeUInt32LE(36, 4);
  emptyWav.write("WAVEfmt ", 8);
  emptyWav.writeUInt32LE(16, 16);
  emptyWav.writeUInt16LE(1, 20);
  emptyWav.writeUInt16LE(1, 22);
  emptyWav.writeUInt32LE(44100, 24);
  emptyWav.writeUInt32LE(88200, 28);
  emptyWav.writeUInt16LE(2, 32);
  emptyWav.writeUInt16LE(16, 34);
  emptyWav.write("data", 36);
  const cases = [
    { file: "notes.wav", bytes: Buffer.from("These are not sound samples.\n"), message: /“notes.wav” could not be decoded as sound/ },
    { file: "random.ogg", bytes: Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7919) % 251)), message: /“random.ogg” could not be decoded as sound/ },
    { file: "empty.wav", bytes: emptyWav, message: /“empty.wav” holds no audio: its data chunk has no samples/ },
  ];
  for (const { file, bytes, message } of cases) {
    const path = join(work, file);
    writeFileSync(path, bytes);
    await (await page.$("#file-input")).uploadFile(path);
    await page.waitForSelector("#message:not([hidden])");
    assert.match(await text(page, "#message"), message);
    // The sound in place before stays, and can still be played and rendered.
    assert.match(await text(page, "#sound-status"), /^Sound: the demo signal/);
    assert.equal(await page.$eval("#render", (button) => button.disabled), false);
    await page.click("#demo-button");
    await page.waitForSelector("#message[hidden]");
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// Run in the page before its scripts: the size in CSS pixels of every label
// drawn on a canvas, into window.canvasTextSizes. A canvas outside the
// document is taken as drawn 1:1 onto one at the device's pixel ratio.
function recordCanvasText() {
  window.canvasTextSizes = [];
  const { fillText } = CanvasRenderingContext2D.prototype;
  CanvasRenderingContext2D.prototype.fillText = function (...args) {
    const { a, d } = this.getTransform();
    const cssPerPixel = this.canvas.isConnected ? this.canvas.clientWidth / this.canvas.width : 1 / devicePixelRatio;
    window.canvasTextSizes.push(parseFloat(this.font) * Math.min(a, d) * cssPerPixel);
    return fillText.apply(this, args);
  };
}

test("at 320, 390 and 1280 px: no sideways scroll, every control in view beside its label, the charts at the device's pixel ratio with labels of 11 CSS px or more", async () => {
  const viewports = [
    { width: 320, height: 568, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    { width: 1280, height: 800, deviceScaleFactor: 1 },
  ];
  for (const viewport of viewports) {
    const name = `${viewport.width} px`;
    const { page, problems } = await openPage({ viewport, beforeLoad: recordCanvasText });
    await page.click("#play");
    await page.waitForFunction(() => window.canvasTextSizes.length > 0 && document.querySelector("#spectrum").width > 0);
    await new Promise((resolve) => setTimeout(resolve, 300)); // a few frames of the spectrum
    const layout = await page.evaluate(() => {
      const { clientWidth, scrollWidth } = document.documentElement;
      const shown = (element) => element.getClientRects().length > 0;
      const outside = [...document.querySelectorAll("input, select, button, label, output, progress, canvas, a")]
        .filter((element) => shown(element) && !element.classList.contains("file-input"))
        .filter((element) => {
          const { left, right } = element.getBoundingClientRect();
          return left < 0 || right > clientWidth;
        }).map((element) => element.id || element.textContent.trim());
      // Each label of the settings and its control: on one line, at most 16 px apart.
      const apart = [...document.querySelectorAll(".controls label")].filter((label) => {
        const [a, b] = [label.getBoundingClientRect(), label.control.getBoundingClientRect()];
        const gap = Math.max(b.left - a.right, a.left - b.right);
        const sameLine = Math.abs((a.top + a.bottom) / 2 - (b.top + b.bottom) / 2) < 4;
        return gap > 16 || !sameLine;
      }).map((label) => label.htmlFor);
      const glide = document.querySelector("#glide-value").getBoundingClientRect();
      const canvases = [...document.querySelectorAll("canvas")].map((canvas) =>
        ({ id: canvas.id, pixels: [canvas.width, canvas.height], css: [canvas.clientWidth, canvas.clientHeight] }));
      return { clientWidth, scrollWidth, outside, apart, glideReadout: glide.right <= clientWidth, canvases, textSizes: window.canvasTextSizes };
    });
    assert.ok(layout.scrollWidth <= layout.clientWidth, `${name}: ${layout.scrollWidth} px wide in ${layout.clientWidth}`);
    assert.deepEqual(layout.outside, [], `${name}: out of view`);
    assert.deepEqual(layout.apart, [], `${name}: apart from their labels`);
    assert.ok(layout.glideReadout, `${name}: the Glide readout is cut`);
    for (const { id, pixels, css } of layout.canvases) {
      pixels.forEach((size, i) => assert.ok(Math.abs(size - css[i] * viewport.deviceScaleFactor) <= 1,
        `${name}: #${id} is ${pixels.join(" x ")} pixels for ${css.join(" x ")} CSS px at ${viewport.deviceScaleFactor}`));
    }
    assert.ok(Math.min(...layout.textSizes) >= 11, `${name}: labels of ${Math.min(...layout.textSizes)} CSS px`);
    await page.click("#stop");
    assert.deepEqual(problems, [], name);
    await page.close();
  }
});

test("a render or a play whose output passes full scale says so, and what it means for a 16-bit conversion", async () => {
  const opened = await openPage();
  const { page } = opened;
  // EE lets 3661 Hz through 5.8 dB louder: 0.8 comes out at about 1.5.
  for (const [level, over] of [["0.8", true], ["0.25", false]]) {
    const input = join(work, `tone-${level}.wav`);
    execFileSync("sox", ["-n", "-r", "44100", "-c", "1", "-b", "16", input, "synth", "1", "sine", "3661", "vol", level]);
    await renderThroughPage(opened, input, "EE");
    const headroom = await text(page, "#headroom");
    assert.match(headroom, /^The rendered file peaks at \d\.\d{3}, \d+\.\d dB (above|below) full scale/, `level ${level}`);
    assert.equal(/above full scale/.test(headroom), over, `level ${level}: ${headroom}`);
    assert.equal(/16-bit/.test(headroom), over, `level ${level}: ${headroom}`);
    await page.click("#play");
    await page.waitForFunction(() => /^Playing/.test(document.querySelector("#headroom").textContent));
    const live = await text(page, "#headroom");
    assert.equal(/above full scale/.test(live), over, `level ${level}, playing: ${live}`);
    await page.click("#stop");
  }
  assert.deepEqual(opened.problems, []);
  await page.close();
});

test("a 10-minute stereo WAV: read and rendered in pieces with a progress bar, the download equal to the core's render, the JavaScript heap within 2.5 times the output", async (t) => {
  const opened = await openPage();
  const { page, session, downloads } = opened;
  const input = join(work, "long.wav");
  const [rate, seconds] = [48000, 600];
  execFileSync("sox", ["-n", "-r", String(rate), "-c", "2", "-b", "16", input, "synth", String(seconds), "sine", "220", "square", "97", "vol", "0.5"]);
  const outputSize = 58 + rate * seconds * 2 * 4;
  // The heap of the page's JavaScript, its array buffers included, and the progress bar, every 20 ms.
  let peakHeap = 0;
  const progress = [];
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      const { usedSize, backingStorageSize = 0 } = await session.send("Runtime.getHeapUsage");
      peakHeap = Math.max(peakHeap, usedSize + backingStorageSize);
      const bar = await page.$eval("#progress", (element) => (element.hidden ? null : element.value));
      if (bar !== null) progress.push(bar);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  })();
  try {
    await (await page.$("#file-input")).uploadFile(input);
    await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: “long.wav”"), { timeout: 180000 });
    assert.match(await text(page, "#sound-status"), /48000 Hz, stereo, 10 min 0\.0 s/);
    await renderAndWait(opened, 10);
  } finally {
    watching = false;
    await watcher;
  }
  assert.ok(progress.some((value) => value > 0.1 && value < 0.9), `the progress bar: ${progress.slice(0, 20)}`);
  assert.equal(await page.$eval("#progress", (element) => element.hidden), true, "the progress bar stays");
  t.diagnostic(`the JavaScript heap peaked at ${(peakHeap / 1e6).toFixed(0)} MB for ${(outputSize / 1e6).toFixed(0)} MB of output`);
  assert.ok(peakHeap <= 2.5 * outputSize, `the heap peaked at ${(peakHeap / 1e6).toFixed(0)} MB for ${(outputSize / 1e6).toFixed(0)} MB of output`);
  const downloaded = readFileSync(join(downloads, "long-A.wav"));
  assert.equal(downloaded.length, outputSize);
  const { channels } = readWav(arrayBufferOf(readFileSync(input)));
  const expected = Buffer.from(interleaveFloats(core.render(channels, rate, { vowel: "A" }), rate * seconds));
  assert.ok(chunksOf(downloaded).data.equals(expected), "the samples differ from the core's render in node");
  assert.deepEqual(opened.problems, []);
  await page.close();
});

test("index.html opened as a file: where the browser runs it, it works; where it does not, it says at once how to serve it", async () => {
  const indexUrl = pathToFileURL(join(site, "index.html")).href;
  const status = (page) => text(page, "#sound-status");
  // As Chromium is by default: no modules from files.
  const page = await browser.newPage();
  await page.goto(indexUrl);
  await page.waitForSelector("#file-advice:not([hidden])", { timeout: 5000 });
  assert.match(await text(page, "#file-advice"), /python3 -m http\.server --bind 127\.0\.0\.1 8000.*make web/s);
  assert.equal(await status(page), "Not loaded: see above.");
  await page.close();
  // A browser that lets a file's page load the files beside it.
  const lenient = await launchChromium(join(work, "profile-files"), ["--allow-file-access-from-files"]);
  try {
    const page = await lenient.newPage();
    await page.goto(indexUrl);
    await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: the demo"));
    await page.click("#play");
    await page.waitForFunction(() => /^Playing/.test(document.querySelector("#headroom").textContent));
    assert.equal(await page.$eval("#file-advice", (element) => element.hidden), true);
  } finally {
    await lenient.close();
  }
});

test("a 6-channel WAV renders to the extensible layout with its channel mask, as libsndfile reads it, with modhost's samples", async () => {
  const opened = await openPage();
  const cases = [
    // sox gives 6 channels of 24-bit the 5.1 mask, 0x3F; the 3-channel file gets a mask of its own.
    { name: "six", channels: 6, synth: ["sine", "100", "sine", "300", "whitenoise", "square", "60", "pinknoise", "sawtooth", "440"], mask: 0x3f },
    { name: "three", channels: 3, synth: ["sine", "100", "whitenoise", "square", "60"], setMask: 0x10b, mask: 0x10b },
  ];
  for (const { name, channels, synth, setMask, mask } of cases) {
    const input = join(work, `${name}.wav`);
    execFileSync("sox", ["-n", "-r", "16000", "-c", String(channels), "-b", "24", input, "synth", "0.3", ...synth, "vol", "0.5"]);
    if (setMask) {
      const bytes = readFileSync(input);
      chunksOf(bytes)["fmt "].writeUInt32LE(setMask, 20);
      writeFileSync(input, bytes);
    }
    assert.equal(sndfileChannelMask(input), mask, `${name}: the input's mask`);
    const downloaded = await renderThroughPage(opened, input, "I");
    const output = join(work, `${name}-page.wav`);
    writeFileSync(output, downloaded);
    assert.equal(sndfileChannelMask(output), mask, `${name}: the output's mask`);
    const sox = spawnSync("sox", ["-V3", output, "-n"]).stderr.toString();
    assert.match(sox, new RegExp(`wav: EXTENSIBLE[^]*Channels\\s*: ${channels}\n`), `${name}: sox reads it: ${sox}`);
    assert.ok(chunksOf(downloaded).data.equals(chunksOf(modhostRender(input, "I")).data), `${name}: the samples differ from modhost's`);
  }
  assert.deepEqual(opened.problems, []);
  await opened.page.close();
});

test("the page runs vowel_filter_simd.wasm where the browser validates WebAssembly SIMD, else vowel_filter.wasm, and either renders modhost's bytes", async () => {
  const input = join(work, "builds.wav");
  execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-b", "16", input, "synth", "0.5", "pinknoise", "sine", "300", "vol", "0.5"]);
  const expected = modhostRender(input, "E");
  const browsers = [
    { file: "vowel_filter_simd.wasm" },
    // A browser without SIMD, as far as the page can tell.
    { file: "vowel_filter.wasm", beforeLoad: () => { WebAssembly.validate = () => false; } },
  ];
  for (const { file, beforeLoad } of browsers) {
    const opened = await openPage({ beforeLoad });
    const cores = await opened.page.evaluate(() => performance.getEntriesByType("resource")
      .map(({ name }) => new URL(name).pathname.slice(1)).filter((name) => name.endsWith(".wasm")));
    assert.deepEqual(cores, [file]);
    const downloaded = await renderThroughPage(opened, input, "E");
    assert.ok(downloaded.equals(expected), `${file}: the downloaded file differs from modhost's`);
    assert.deepEqual(opened.problems, []);
    await opened.page.close();
  }
});

test("the page's main thread filters nothing: the measurements, the demo and renders run in a worker (its long tasks reported)", async (t) => {
  const { page, problems, session, downloads } = await openPage({
    beforeLoad: () => {
      window.instances = 0;
      const { instantiate, Instance } = WebAssembly;
      WebAssembly.instantiate = (...args) => (++window.instances, instantiate(...args));
      WebAssembly.Instance = new Proxy(Instance, { construct: (target, args) => (++window.instances, new target(...args)) });
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map(({ startTime, duration }) => ({ startTime, duration }))))
        .observe({ type: "longtask", buffered: true });
    },
  });
  const tasks = async (from) => page.evaluate((from) => window.longTasks.filter(({ startTime }) => startTime >= from).map(({ duration }) => Math.round(duration)), from);
  const now = () => page.evaluate(() => performance.now());
  t.diagnostic(`long tasks at start-up (ms): ${(await tasks(0)).join(", ") || "none"}`);
  await page.click("#play");
  let since = await now();
  await page.focus("#vowel");
  for (let i = 0; i < 10; ++i) await page.keyboard.press("ArrowDown");
  t.diagnostic(`long tasks over 10 vowel changes (ms): ${(await tasks(since)).join(", ") || "none"}`);
  since = await now();
  await setGlide(page, 300);
  t.diagnostic(`long tasks over 30 Glide steps (ms): ${(await tasks(since)).join(", ") || "none"}`);
  await page.click("#stop");
  await renderAndWait({ page, session });
  assert.ok(readdirSync(downloads).length === 1, "rendered");
  assert.equal(await page.evaluate(() => window.instances), 0, "instances of the core made on the main thread");
  assert.deepEqual(problems, []);
  await page.close();
});

test("every control is labelled and reachable by keyboard, the page described and its icon served; screenshots of the page on a desktop and on a phone", async () => {
  const { page, problems } = await openPage();
  assert.match(await page.$eval("meta[name=description]", (meta) => meta.content), /vowel/);
  const icon = await page.evaluate(async () => {
    const response = await fetch(document.querySelector("link[rel=icon]").href);
    return { type: response.headers.get("content-type"), svg: (await response.text()).startsWith("<svg") };
  });
  assert.deepEqual(icon, { type: "image/svg+xml", svg: true });
  const unlabelled = await page.$$eval("input, select, button, canvas", (elements) =>
    elements.filter((element) => {
      if (element.tagName === "BUTTON") return !element.textContent.trim();
      if (element.tagName === "CANVAS") return !element.getAttribute("aria-label");
      return !element.labels?.length;
    }).map((element) => element.id));
  assert.deepEqual(unlabelled, []);
  const reached = [];
  for (let i = 0; i < 7; ++i) {
    await page.keyboard.press("Tab");
    reached.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(reached, ["file-input", "demo-button", "vowel", "enabled", "glide", "play", "render"]);
  for (const [viewport, file] of [[{ width: 1000, height: 800 }, "page.png"], [{ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true }, "page-phone.png"]]) {
    await page.setViewport(viewport); // a phone's reloads the page
    await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: the demo"));
    await page.select("#vowel", "O");
    await page.click("#play");
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.screenshot({ path: join(root, "build/web", file), fullPage: true });
    await page.click("#stop");
  }
  assert.deepEqual(problems, []);
  await page.close();
});
