// The page (build/web/site, scripts/build-web) as a user meets it, in
// Debian's Chromium, headless, driven by puppeteer-core: files opened through
// the file input, controls clicked and chosen, the rendered file downloaded
// and compared byte for byte with modhost.exe's render through
// vowel_filter.dll (build/win32, run under wine: run this inside
// scripts/with-wine). No console error on any path; a screenshot goes to
// build/web/page.png.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, extname, join } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import puppeteer from "puppeteer-core";

import { measureResponse } from "../../web/measure.js";
import { VowelFilterCore, vowelNames } from "../../web/vowel-filter.js";

const root = fileURLToPath(new URL("../../", import.meta.url));
const site = join(root, "build/web/site");
const win32 = join(root, "build/win32");
const work = mkdtempSync(join(tmpdir(), "vowel-filter-page-"));
// The core in node, for what the page's sound should be.
const core = await VowelFilterCore.load(readFileSync(join(site, "vowel_filter.wasm")));

// The page from a static server on the loopback address, as `make web` serves it.
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
const server = createServer((request, response) => {
  const path = join(site, decodeURIComponent(new URL(request.url, "http://host").pathname).replace(/\/$/, "/index.html"));
  if (!path.startsWith(site) || !existsSync(path)) return response.writeHead(404).end();
  response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
  response.end(readFileSync(path));
});

let browser;
let address;
before(async () => {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      `--user-data-dir=${join(work, "profile")}`],
  });
});

after(async () => {
  await browser?.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
});

// A fresh page, loaded and ready (the demo signal in place), with every
// console error, uncaught exception and failed request collected in `problems`.
async function openPage() {
  const page = await browser.newPage();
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
async function renderThroughPage({ page, session, downloads }, path, vowel, glide = 0) {
  const file = basename(path);
  await (await page.$("#file-input")).uploadFile(path);
  await page.waitForFunction((file) => document.querySelector("#sound-status").textContent.includes(file), {}, file);
  await page.select("#vowel", vowel);
  await setGlide(page, glide);
  const finished = new Promise((resolve) => session.on("Browser.downloadProgress", (event) => event.state === "completed" && resolve()));
  await page.click("#render");
  await finished;
  session.removeAllListeners("Browser.downloadProgress");
  return readFileSync(join(downloads, `${file.replace(/\.wav$/, "")}-${vowel}.wav`));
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
  ];
  for (const { name, sox, synth, integers, vowel, glide } of cases) {
    const input = join(work, `${name}.wav`);
    if (integers) execFileSync("sox", ["-t", "s32", ...sox, "-", input], { input: Buffer.from(integers.buffer) });
    else execFileSync("sox", ["-n", ...sox, input, "synth", ...synth, "vol", "0.6"]);
    const downloaded = await renderThroughPage(opened, input, vowel, glide);
    const expected = modhostRender(input, vowel);
    assert.equal(downloaded.length, expected.length, `${name}: length`);
    assert.ok(downloaded.equals(expected), `${name}: the downloaded file differs from modhost's`);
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
    { file: "tone.ogg", sox: ["-r", "32000", "-c", "2"], expected: "32000 Hz, 2 channels, 0.50 s" },
    { file: "tone-8bit.wav", sox: ["-r", "8000", "-c", "1", "-e", "unsigned-integer", "-b", "8"], expected: "8000 Hz, mono, 0.50 s" },
  ];
  for (const { file, sox, expected } of cases) {
    const path = join(work, file);
    execFileSync("sox", ["-n", ...sox, path, "synth", "0.5", "sine", "440", "vol", "0.5"]);
    await (await page.$("#file-input")).uploadFile(path);
    await page.waitForFunction((file) => document.querySelector("#sound-status").textContent.includes(file), {}, file);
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

test("every control is labelled and reachable by keyboard; a screenshot of the page", async () => {
  const { page, problems } = await openPage();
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
  await page.setViewport({ width: 1000, height: 800 });
  await page.select("#vowel", "O");
  await page.click("#play");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await page.screenshot({ path: join(root, "build/web/page.png"), fullPage: true });
  await page.click("#stop");
  assert.deepEqual(problems, []);
  await page.close();
});
