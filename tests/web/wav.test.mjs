// web/wav.js in node: WAV files that sox makes, read as sox reads them;
// layouts that other writers make (padding after an odd-sized chunk, a
// stream's open length, extensible headers cut short); and random
// mutations of sox's files, which must be read or refused, never throw.
//   node --test tests/web/
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";

import { decodeFrames, floatWavHeader, interleaveFloats, readWav, wavLayout } from "../../web/wav.js";

const work = mkdtempSync(join(tmpdir(), "vowel-filter-wav-"));
after(() => rmSync(work, { recursive: true, force: true }));

const arrayBufferOf = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
const bitsOf = (samples) => Array.from(new Uint32Array(samples.buffer, samples.byteOffset, samples.length));

// A WAV file sox makes with `format` (sox's options) of `synth` (its
// effect's arguments), as bytes; `pipe` writes it as sox writes to a pipe,
// with the length left open.
function soxWav(name, format, synth, { pipe = false } = {}) {
  const path = join(work, `${name}.wav`);
  const args = ["-n", ...format, "-t", "wav", pipe ? "-" : path, "synth", ...synth];
  if (pipe) return execFileSync("sox", args, { stdio: ["ignore", "pipe", "ignore"] });
  execFileSync("sox", args);
  return readFileSync(path);
}

// sox's own reading of a WAV file: its channels as floats.
function soxChannels(bytes, channels) {
  const path = join(work, "read.wav");
  execFileSync("sh", ["-c", 'cat > "$1"', "sh", path], { input: bytes });
  const raw = execFileSync("sox", ["-D", path, "-t", "f32", "-"]);
  const interleaved = new Float32Array(arrayBufferOf(raw));
  const frames = interleaved.length / channels;
  return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, i) => interleaved[i * channels + c]));
}

// xorshift32: the same numbers on every run.
function random(seed) {
  let state = seed;
  const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2 ** 32;
  };
  return { below: (n) => Math.floor(next() * n), next };
}

// Offsets of `id` chunks in a RIFF file's bytes.
const chunkAt = (bytes, id) => bytes.indexOf(Buffer.from(id), 12);

// Each a sox-made file, at rates and channel counts unlike one another;
// the channels carry different signals, so that a mix-up shows.
const soxFiles = [
  { name: "16-bit stereo", format: ["-r", "8000", "-c", "2", "-b", "16"], synth: ["0.05", "sine", "440", "square", "300"] },
  { name: "24-bit, 3 channels (extensible)", format: ["-r", "11025", "-c", "3", "-b", "24"], synth: ["0.05", "sine", "200", "whitenoise", "sawtooth", "90"] },
  { name: "32-bit float mono", format: ["-r", "22050", "-c", "1", "-e", "floating-point", "-b", "32"], synth: ["0.05", "pinknoise"] },
  { name: "16-bit stereo to a pipe", format: ["-r", "8000", "-c", "2", "-b", "16"], synth: ["0.05", "sine", "440", "sine", "550"], pipe: true },
];
for (const file of soxFiles) file.bytes = soxWav(file.name, file.format, file.synth, file);

test("sox's WAV files (plain, extensible, float, to a pipe) are read as sox reads them, channel by channel", () => {
  for (const { name, format, bytes } of soxFiles) {
    const wav = readWav(arrayBufferOf(bytes));
    assert.ok(wav, name);
    assert.equal(wav.sampleRate, Number(format[1]), name);
    const expected = soxChannels(bytes, Number(format[3]));
    assert.equal(wav.channels.length, expected.length, name);
    wav.channels.forEach((channel, c) => assert.deepEqual(bitsOf(channel), bitsOf(expected[c]), `${name}, channel ${c}`));
  }
});

test("a file read a piece at a time, its layout from its first bytes, equals the file read whole", () => {
  for (const { name, bytes } of soxFiles) {
    const whole = readWav(arrayBufferOf(bytes));
    const dataStart = chunkAt(bytes, "data") + 8;
    const layout = wavLayout(arrayBufferOf(bytes.subarray(0, dataStart)), bytes.length);
    assert.deepEqual(layout, wavLayout(arrayBufferOf(bytes)), name);
    assert.equal(wavLayout(arrayBufferOf(bytes.subarray(0, dataStart - 1)), bytes.length), null, `${name}: the data chunk's header cut`);
    const channels = whole.channels.map(({ length }) => new Float32Array(length));
    for (let frame = 0; frame < layout.frames; frame += 37) {
      const count = Math.min(37, layout.frames - frame);
      const start = layout.dataStart + frame * layout.blockAlign;
      const piece = new DataView(arrayBufferOf(bytes.subarray(start, start + count * layout.blockAlign)));
      decodeFrames(layout, piece, channels.map((channel) => channel.subarray(frame, frame + count)), count);
    }
    channels.forEach((channel, c) => assert.deepEqual(bitsOf(channel), bitsOf(whole.channels[c]), `${name}, channel ${c}`));
  }
});

test("float WAV files written in pieces: plain up to two channels, extensible with the channel mask above, read back by sox and readWav bit for bit", () => {
  const rng = random(7);
  for (const [channelCount, mask] of [[1, undefined], [2, undefined], [3, undefined], [6, undefined], [6, 0x60f], [5, 0x37]]) {
    const name = `${channelCount} channels, mask ${mask}`;
    const frames = 1000;
    // Samples that sox holds exactly (24 bits within full scale), and a NaN with a payload.
    const channels = Array.from({ length: channelCount }, () => Float32Array.from({ length: frames }, () => (rng.below(2 ** 24) - 2 ** 23) / 2 ** 23));
    new Uint32Array(channels[channelCount - 1].buffer)[10] = 0x7fc12345;
    const pieces = [0, 300, 301, 1000].slice(1).map((end, i, ends) => {
      const start = i ? ends[i - 1] : 0;
      return Buffer.from(interleaveFloats(channels.map((channel) => channel.subarray(start, end)), end - start));
    });
    const bytes = Buffer.concat([Buffer.from(floatWavHeader(frames, channelCount, 44100, mask)), ...pieces]);
    const wav = readWav(arrayBufferOf(bytes));
    assert.equal(wav.sampleRate, 44100, name);
    assert.equal(wav.channelMask, channelCount > 2 ? mask ?? { 3: 0, 6: 0x3f }[channelCount] : null, name);
    channels.forEach((channel, c) => assert.deepEqual(bitsOf(wav.channels[c]), bitsOf(channel), `${name}, channel ${c}`));
    const sox = soxChannels(bytes, channelCount);
    // sox turns a NaN into a number of its own: the NaN's place is left out.
    const withoutNaN = (samples) => bitsOf(samples).filter((_, i) => i !== 10);
    channels.forEach((channel, c) => assert.deepEqual(withoutNaN(sox[c]), withoutNaN(channel), `${name}, channel ${c}, as sox reads it`));
  }
});

test("a stream's open length: the samples are read to the file's end", () => {
  const piped = soxFiles.find(({ pipe }) => pipe).bytes;
  const dataSize = piped.readUInt32LE(chunkAt(piped, "data") + 4);
  assert.ok(dataSize > piped.length, `sox wrote an open length (${dataSize})`);
  const allOnes = Buffer.from(piped);
  allOnes.writeUInt32LE(0xffffffff, 4);
  allOnes.writeUInt32LE(0xffffffff, chunkAt(allOnes, "data") + 4);
  const expected = soxChannels(piped, 2);
  for (const [name, bytes] of [["sox's open length", piped], ["all ones", allOnes]]) {
    const wav = readWav(arrayBufferOf(bytes));
    assert.ok(wav, name);
    assert.equal(wav.channels[0].length, (piped.length - chunkAt(piped, "data") - 8) / 4, name);
    wav.channels.forEach((channel, c) => assert.deepEqual(bitsOf(channel), bitsOf(expected[c]), `${name}, channel ${c}`));
  }
});

test("an odd-sized chunk before the data is skipped with its pad byte", () => {
  const plain = soxFiles[0].bytes;
  const data = chunkAt(plain, "data");
  const expected = readWav(arrayBufferOf(plain));
  for (const size of [1, 3, 5, 7]) {
    // A LIST chunk of `size` bytes and its pad, between fmt and data.
    const chunk = Buffer.alloc(8 + size + 1, 0x41);
    chunk.write("LIST", 0);
    chunk.writeUInt32LE(size, 4);
    chunk[8 + size] = 0; // the pad byte
    const bytes = Buffer.concat([plain.subarray(0, data), chunk, plain.subarray(data)]);
    bytes.writeUInt32LE(bytes.length - 8, 4);
    const wav = readWav(arrayBufferOf(bytes));
    assert.ok(wav, `a chunk of ${size} bytes`);
    wav.channels.forEach((channel, c) => assert.deepEqual(bitsOf(channel), bitsOf(expected.channels[c]), `size ${size}, channel ${c}`));
  }
});

test("32-bit PCM at full scale: each sample is its integer over 2^31, rounded once to a float", () => {
  // Noise over the whole range of 32-bit integers, both ends included, in a
  // file sox writes from them: over 2^31 and over 2^31 - 1 round apart for
  // some of these.
  const rng = random(0x9e3779b9);
  const integers = Int32Array.from({ length: 4000 }, (_, i) => (i < 2 ? [-(2 ** 31), 2 ** 31 - 1][i] : rng.below(2 ** 32) - 2 ** 31));
  const path = join(work, "32-bit noise.wav");
  execFileSync("sox", ["-t", "s32", "-r", "8000", "-c", "1", "-", path], { input: Buffer.from(integers.buffer) });
  const bytes = readFileSync(path);
  assert.deepEqual(new Int32Array(arrayBufferOf(bytes.subarray(chunkAt(bytes, "data") + 8))), integers, "sox wrote the integers");
  assert.ok(integers.some((x) => Math.fround(x / 2 ** 31) !== Math.fround(x / (2 ** 31 - 1))), "some samples tell the two divisors apart");
  // Rounding the integer to a float, then scaling by 2^-31 (exact), is the
  // same as rounding the quotient once.
  const expected = Float32Array.from(integers, (x) => Math.fround(x) * 2 ** -31);
  assert.deepEqual(bitsOf(readWav(arrayBufferOf(bytes)).channels[0]), bitsOf(expected));
});

test("refused (null): a truncated extensible fmt chunk, a block size that disagrees with the format, formats that modhost does not read", () => {
  // RIFF, WAVE, an 18-byte fmt chunk with the extensible tag, and the file ends.
  const truncated = Buffer.alloc(38);
  truncated.write("RIFF", 0);
  truncated.writeUInt32LE(30, 4);
  truncated.write("WAVEfmt ", 8);
  truncated.writeUInt32LE(18, 16);
  truncated.writeUInt16LE(0xfffe, 20);
  truncated.writeUInt16LE(2, 22);
  truncated.writeUInt32LE(44100, 24);
  truncated.writeUInt32LE(44100 * 8, 28);
  truncated.writeUInt16LE(8, 32);
  truncated.writeUInt16LE(32, 34);
  const plain = soxFiles[0].bytes;
  const fmt = chunkAt(plain, "fmt ");
  const badAlign = (blockAlign) => {
    const bytes = Buffer.from(plain);
    bytes.writeUInt16LE(blockAlign, fmt + 8 + 12);
    return bytes;
  };
  const cases = {
    "a truncated extensible fmt chunk": truncated,
    "a truncated extensible fmt chunk with data after it": Buffer.concat([truncated, Buffer.from("data\x04\x00\x00\x00\x00\x00\x00\x00")]),
    "block align 2 for 16-bit stereo": badAlign(2),
    "block align 8 for 16-bit stereo": badAlign(8),
    "block align 0": badAlign(0),
    "8-bit PCM": soxWav("8-bit", ["-r", "8000", "-c", "1", "-e", "unsigned-integer", "-b", "8"], ["0.01", "sine", "440"]),
    "A-law": soxWav("a-law", ["-r", "8000", "-c", "1", "-e", "a-law"], ["0.01", "sine", "440"]),
    "64-bit float": soxWav("double", ["-r", "8000", "-c", "1", "-e", "floating-point", "-b", "64"], ["0.01", "sine", "440"]),
    "not a WAV file": Buffer.from("RIFF\x04\x00\x00\x00AVI "),
  };
  for (const [name, bytes] of Object.entries(cases)) assert.equal(readWav(arrayBufferOf(bytes)), null, name);
});

test("random mutations of sox's WAV files are read, with every channel of one length within the file, or refused; never an exception", () => {
  const rng = random(0x2545f491);
  const interesting = [0, 1, 2, 3, 16, 18, 22, 40, 0x7ffff000, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff, 0xfffe];
  // The header's fields: each chunk's size, and the fmt chunk's own.
  const fields = (bytes) => {
    const offsets = [4];
    for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) & 1)) {
      offsets.push(at + 4);
      if (bytes.toString("latin1", at, at + 4) === "fmt ") offsets.push(...[0, 2, 4, 8, 12, 14, 16, 18, 20, 24].map((field) => at + 8 + field));
      if (bytes.toString("latin1", at, at + 4) === "data") break;
    }
    return offsets;
  };
  for (const file of soxFiles) file.fields = fields(file.bytes);
  const mutate = ({ bytes, fields }) => {
    let out = Buffer.from(bytes);
    for (let step = 1 + rng.below(4); step > 0; --step) {
      // A field of the header, or anywhere in its first bytes.
      const at = rng.below(2) ? fields[rng.below(fields.length)] : rng.below(Math.min(out.length, 96));
      switch (rng.below(6)) {
        case 0: out[rng.below(out.length)] = rng.below(256); break;
        case 1: if (at + 4 <= out.length) out.writeUInt32LE(interesting[rng.below(interesting.length)] >>> 0, at); break;
        case 2: if (at + 2 <= out.length) out.writeUInt16LE(interesting[rng.below(interesting.length)] & 0xffff, at); break;
        case 3: out = out.subarray(0, rng.below(2) ? rng.below(Math.min(out.length, 128) + 1) : rng.below(out.length + 1)); break;
        case 4: out = Buffer.concat([out.subarray(0, at), Buffer.from([...Array(1 + rng.below(9))].map(() => rng.below(256))), out.subarray(at)]); break;
        default: out = Buffer.concat([out.subarray(0, at), out.subarray(Math.min(out.length, at + 1 + rng.below(8)))]);
      }
    }
    return out;
  };
  let read = 0;
  for (let i = 0; i < 20000; ++i) {
    const source = soxFiles[i % soxFiles.length];
    const bytes = mutate(source);
    let wav;
    try {
      wav = readWav(arrayBufferOf(bytes));
    } catch (error) {
      assert.fail(`mutation ${i} of ${source.name} threw ${error}: ${bytes.toString("hex")}`);
    }
    if (wav === null) continue;
    ++read;
    const frames = wav.channels[0]?.length;
    assert.ok(Number.isInteger(wav.sampleRate) && wav.sampleRate > 0, `mutation ${i}: rate ${wav.sampleRate}`);
    assert.ok(wav.channels.length > 0 && wav.channels.every((channel) => channel.length === frames), `mutation ${i}: channels`);
    assert.ok(frames * wav.channels.length * 2 <= bytes.length, `mutation ${i}: ${frames} frames in ${bytes.length} bytes`);
  }
  assert.ok(read > 1000, `only ${read} of the mutations were read: they hardly test the reading`);
});
