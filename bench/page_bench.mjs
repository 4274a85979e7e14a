// The page (build/web/site, scripts/build-web) in Debian's Chromium, as
// make bench measures it:
//   - Lighthouse's scores on desktop and on mobile (its simulated throttling:
//     a slow 4G network and a CPU 4 times slower), with the longest task its
//     long-tasks audit finds at start-up;
//   - the longest main-thread task, from Chromium's trace, at start-up (as it
//     is, and with the CPU throttled 4 times as Lighthouse's mobile assumes),
//     over 10 vowel changes and over 30 Glide steps while the demo plays;
//   - a 10-minute 48 kHz stereo WAV (16-bit, made by sox) opened and rendered
//     to 32-bit float: the peak of the page's JavaScript heap (V8's heap and
//     its array buffers, sampled every 20 ms) against the output file's size,
//     and the peak memory of the page's process (its VmHWM).
// Goals (issue's figures): performance at least 95 on desktop and 90 on
// mobile; no task over 200 ms at start-up under mobile throttling, none over
// 50 ms on a control change; the heap at most 2.5 times the output. A goal
// missed fails nothing: benchmarks report.
//   node bench/page_bench.mjs      (puppeteer-core and lighthouse from tests/web/node_modules)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { chromiumFlags, chromiumPath, launchChromium, serveSite } from "../tests/web/chromium.mjs";

const root = fileURLToPath(new URL("../", import.meta.url));
const fromTests = createRequire(join(root, "tests/web/package.json"));
const load = async (name) => (await import(pathToFileURL(fromTests.resolve(name)).href)).default;
const lighthouse = await load("lighthouse");
const desktopConfig = await load("lighthouse/core/config/desktop-config.js");
const chromeLauncher = await import(pathToFileURL(fromTests.resolve("chrome-launcher")).href);

const work = mkdtempSync(join(tmpdir(), "vowel-filter-page-bench-"));
const server = await serveSite(join(root, "build/web/site"));
const megabytes = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;

async function lighthouseRun(name, config) {
  const chrome = await chromeLauncher.launch({
    chromePath: chromiumPath, chromeFlags: chromiumFlags(join(work, `lighthouse-${name}`)), userDataDir: false, logLevel: "silent",
  });
  try {
    const { lhr } = await lighthouse(server.address, { port: chrome.port, output: "json", logLevel: "error" }, config);
    const score = (category) => Math.round(100 * lhr.categories[category].score);
    const [longest] = (lhr.audits["long-tasks"].details?.items ?? []).sort((a, b) => b.duration - a.duration);
    const where = longest ? ` (${longest.url.replace(server.address, "") || "the page"})` : "";
    return `| ${name} | ${score("performance")} | ${score("accessibility")} | ${score("best-practices")} | ${score("seo")} | ` +
      `${lhr.audits["total-blocking-time"].displayValue} | ${(longest?.duration ?? 0).toFixed(0)} ms${where} |`;
  } finally {
    await chrome.kill();
  }
}

// The main thread's tasks of `page` over `action`, from Chromium's trace:
// the longest, in ms, and how many took over 50 ms.
async function mainThreadTasks(page, action) {
  const path = join(work, "trace.json");
  await page.tracing.start({ path, categories: ["disabled-by-default-devtools.timeline", "devtools.timeline"] });
  await action();
  await page.tracing.stop();
  const { traceEvents } = JSON.parse(readFileSync(path));
  // The page's main frame's process, and its main thread.
  const { processId } = traceEvents.find(({ name }) => name === "TracingStartedInBrowser").args.data.frames.find(({ parent }) => !parent);
  const main = traceEvents.find(({ name, pid, args }) => name === "thread_name" && pid === processId && args.name === "CrRendererMain");
  const tasks = traceEvents.filter(({ pid, tid, name, ph }) => pid === main.pid && tid === main.tid && name === "RunTask" && ph === "X")
    .map(({ dur }) => dur / 1000);
  return { longest: Math.max(0, ...tasks), over50: tasks.filter((duration) => duration > 50).length };
}

async function longTasks() {
  const rows = [];
  const browser = await launchChromium(join(work, "tasks"));
  try {
    for (const throttle of [1, 4]) {
      const page = await browser.newPage();
      const session = await page.createCDPSession();
      await session.send("Emulation.setCPUThrottlingRate", { rate: throttle });
      const startUp = await mainThreadTasks(page, async () => {
        await page.goto(server.address);
        await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: the demo"));
        await new Promise((resolve) => setTimeout(resolve, 1000)); // the responses drawn
      });
      rows.push([`start-up${throttle > 1 ? `, CPU ${throttle} times slower` : ""}`, startUp]);
      if (throttle > 1) {
        await page.close();
        continue;
      }
      await page.click("#play");
      await page.waitForFunction(() => window.vowelFilterPage.playing);
      await page.focus("#vowel");
      rows.push(["10 vowel changes while playing", await mainThreadTasks(page, async () => {
        for (let i = 0; i < 10; ++i) {
          await page.keyboard.press("ArrowDown");
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
      })]);
      await page.focus("#glide");
      rows.push(["30 Glide steps while playing", await mainThreadTasks(page, async () => {
        for (let i = 0; i < 30; ++i) {
          await page.keyboard.press("ArrowRight");
          await new Promise((resolve) => setTimeout(resolve, 30));
        }
      })]);
      await page.close();
    }
  } finally {
    await browser.close();
  }
  return rows.map(([what, { longest, over50 }]) => `| ${what} | ${longest.toFixed(0)} ms | ${over50} |`);
}

// The largest VmHWM among the renderer processes under `browserPid`: the
// page's process at its fullest.
function rendererPeak(browserPid) {
  const parent = (pid) => Number(readFileSync(`/proc/${pid}/stat`, "latin1").replace(/^.*\) /, "").split(" ")[1]);
  const descends = (pid) => {
    for (let at = pid; at > 1; at = parent(at)) if (at === browserPid) return true;
    return false;
  };
  let peak = 0;
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name)).map(Number)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, "latin1").includes("--type=renderer") || !descends(pid)) continue;
      peak = Math.max(peak, 1024 * Number(/VmHWM:\s*(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "latin1"))[1]));
    } catch {
      // a process that ended meanwhile
    }
  }
  return peak;
}

async function longFile() {
  const [rate, seconds] = [48000, 600];
  const input = join(work, "long.wav");
  execFileSync("sox", ["-n", "-r", String(rate), "-c", "2", "-b", "16", input, "synth", String(seconds), "pinknoise", "brownnoise", "vol", "0.5"]);
  const outputSize = 58 + rate * seconds * 2 * 4;
  const downloads = join(work, "downloads");
  const browser = await launchChromium(join(work, "long"));
  try {
    const page = await browser.newPage();
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
    await page.goto(server.address);
    await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: the demo"));
    let peakHeap = 0;
    let watching = true;
    const watcher = (async () => {
      while (watching) {
        const { usedSize, backingStorageSize = 0 } = await session.send("Runtime.getHeapUsage");
        peakHeap = Math.max(peakHeap, usedSize + backingStorageSize);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    })().catch((error) => {
      if (watching) throw error;
    });
    const start = performance.now();
    await (await page.$("#file-input")).uploadFile(input);
    await page.waitForFunction(() => document.querySelector("#sound-status").textContent.startsWith("Sound: “long.wav”"), { timeout: 300000 });
    const opened = performance.now();
    const finished = new Promise((resolve, reject) => {
      session.on("Browser.downloadProgress", (event) => event.state === "completed" && resolve());
      setTimeout(() => reject(new Error("no download in 10 minutes")), 600000);
    });
    await page.waitForSelector("#render:not([disabled])");
    await page.click("#render");
    await finished.catch(async (error) => {
      throw new Error(`${error.message}: ${await page.$eval("main", (main) => main.innerText)}`);
    });
    const rendered = performance.now();
    watching = false;
    await watcher;
    const written = statSync(join(downloads, "long-A.wav")).size;
    return [
      `10-minute 48 kHz stereo 16-bit WAV (${megabytes(statSync(input).size)}) rendered to ${megabytes(written)} of 32-bit float` +
        `${written === outputSize ? "" : ` (expected ${outputSize} bytes)`}: opened in ${((opened - start) / 1000).toFixed(1)} s, ` +
        `rendered and saved in ${((rendered - opened) / 1000).toFixed(1)} s (wall clock, on this machine's load)`,
      `  JavaScript heap at most ${megabytes(peakHeap)}: ${(peakHeap / outputSize).toFixed(2)} times the output (goal: at most 2.5)`,
      `  the page's process at most ${megabytes(rendererPeak(browser.process().pid))} (the sound itself is ${megabytes(outputSize - 58)} as floats)`,
    ];
  } finally {
    await browser.close();
  }
}

try {
  console.log(`The page in ${execFileSync(chromiumPath, ["--version"], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim()}, headless; load average ${readFileSync("/proc/loadavg", "latin1").split(" ").slice(0, 3).join(" ")}`);
  console.log("| Lighthouse | performance | accessibility | best practices | SEO | total blocking time | longest start-up task |");
  console.log("|---|---|---|---|---|---|---|");
  console.log(await lighthouseRun("desktop", desktopConfig));
  console.log(await lighthouseRun("mobile", undefined));
  console.log("| main thread | longest task | tasks over 50 ms |");
  console.log("|---|---|---|");
  for (const row of await longTasks()) console.log(row);
  for (const line of await longFile()) console.log(line);
} finally {
  server.close();
  rmSync(work, { recursive: true, force: true });
}
