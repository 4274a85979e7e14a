// What the page's browser tests and its benchmark (bench/page_bench.mjs)
// share: the page from a static server on the loopback address, as `make
// web` serves it, and Debian's Chromium, headless, driven by puppeteer-core.
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";

import puppeteer from "puppeteer-core";

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm", ".svg": "image/svg+xml" };

// Serves the files of `site` (a folder) until close(); resolves to
// { address: "http://127.0.0.1:PORT/", close }.
export async function serveSite(site) {
  const server = createServer((request, response) => {
    const path = join(site, decodeURIComponent(new URL(request.url, "http://host").pathname).replace(/\/$/, "/index.html"));
    if (!path.startsWith(site) || !existsSync(path)) return response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" });
    response.end(readFileSync(path));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { address: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

export const chromiumPath = "/usr/bin/chromium";

// The flags every run of Chromium here gets: headless, a fresh profile in
// `profile`, and no traffic of its own (no background networking, updates,
// sync or QUIC).
export const chromiumFlags = (profile) => ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync", `--user-data-dir=${profile}`];

export const launchChromium = (profile, extra = []) =>
  puppeteer.launch({ executablePath: chromiumPath, headless: true, args: [...chromiumFlags(profile), ...extra] });
