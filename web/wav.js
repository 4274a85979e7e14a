// Sound files as bytes: WAV files read as modhost reads them, the 32-bit
// float WAV the page's render is written as, and the sample rate other
// files' headers declare, so that the page can decode them without
// resampling.

const subFormatTail = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

// The samples of a WAV file of 16-, 24- or 32-bit PCM or 32-bit float (plain
// or extensible), converted to floats exactly as modhost converts them (a
// float keeps its bits; PCM is divided by 2^15, 2^23 or 2^31), so that a
// render of them equals modhost's: { sampleRate, channels: [Float32Array] }.
// A data chunk longer than the file (as a stream's open length) is read to
// the file's end. null for anything else, which the browser's decoder may
// still read.
export function readWav(buffer) {
  const view = new DataView(buffer);
  const size = view.byteLength;
  const tag = (at) => (at + 4 <= size ? String.fromCharCode(...new Uint8Array(buffer, at, 4)) : "");
  if (tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let format = null;
  for (let at = 12; at + 8 <= size; ) {
    const id = tag(at);
    const chunkSize = view.getUint32(at + 4, true);
    if (id === "fmt " && chunkSize >= 16 && at + 8 + chunkSize <= size) {
      let encoding = view.getUint16(at + 8, true);
      if (encoding === 0xfffe) {
        if (chunkSize < 40) return null;
        const tail = new Uint8Array(buffer, at + 8 + 26, 14);
        if (tail.some((byte, i) => byte !== subFormatTail[i])) return null;
        encoding = view.getUint16(at + 8 + 24, true);
      }
      format = {
        encoding,
        channels: view.getUint16(at + 10, true),
        sampleRate: view.getUint32(at + 12, true),
        blockAlign: view.getUint16(at + 20, true),
        bits: view.getUint16(at + 22, true),
      };
    } else if (id === "data") {
      return format && samplesOf(view, format, at + 8, Math.min(chunkSize, size - at - 8));
    }
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return null;
}

function samplesOf(view, { encoding, channels, sampleRate, blockAlign, bits }, start, dataSize) {
  const read = {
    "1/16": (at) => view.getInt16(at, true) / 32768,
    "1/24": (at) => ((view.getInt8(at + 2) << 16) | view.getUint16(at, true)) / 8388608,
    "1/32": (at) => Math.fround(view.getInt32(at, true) / 2147483648),
  }[`${encoding}/${bits}`];
  const float = encoding === 3 && bits === 32;
  if ((!read && !float) || channels === 0 || sampleRate === 0 || blockAlign !== (channels * bits) / 8) return null;
  const frames = Math.floor(dataSize / blockAlign);
  const out = Array.from({ length: channels }, () => new Float32Array(frames));
  const patterns = out.map((channel) => new Uint32Array(channel.buffer));
  for (let frame = 0, at = start; frame < frames; ++frame) {
    for (let c = 0; c < channels; ++c, at += bits / 8) {
      if (float) patterns[c][frame] = view.getUint32(at, true); // every bit, a NaN's too
      else out[c][frame] = read(at);
    }
  }
  return { sampleRate, channels: out };
}

// A 32-bit float WAV of `channels` (Float32Arrays of one length) at
// `sampleRate`, laid out as modhost writes one (a fmt chunk of 18 bytes, a
// fact chunk, the data), so that the same samples give the same bytes.
export function encodeFloatWav(channels, sampleRate) {
  const frames = channels.length ? channels[0].length : 0;
  const bytesPerFrame = 4 * channels.length;
  const dataSize = frames * bytesPerFrame;
  const headerSize = 58;
  const bytes = new ArrayBuffer(headerSize + dataSize);
  const view = new DataView(bytes);
  const text = (at, value) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, headerSize - 8 + dataSize, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 18, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, channels.length, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * bytesPerFrame, true);
  view.setUint16(32, bytesPerFrame, true);
  view.setUint16(34, 32, true);
  view.setUint16(36, 0, true); // no extension
  text(38, "fact");
  view.setUint32(42, 4, true);
  view.setUint32(46, frames, true);
  text(50, "data");
  view.setUint32(54, dataSize, true);
  // Samples as bit patterns, little-endian, so that every bit is kept (a NaN's too).
  const bits = channels.map((channel) => new Uint32Array(channel.buffer, channel.byteOffset, frames));
  for (let frame = 0, at = headerSize; frame < frames; ++frame) {
    for (const channel of bits) {
      view.setUint32(at, channel[frame], true);
      at += 4;
    }
  }
  return bytes;
}

const mp3Rates = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

// The sample rate a file's header declares, for WAV, FLAC, Ogg (Vorbis and
// Opus) and MP3; null for any other file or a header it cannot read.
export function declaredSampleRate(buffer) {
  const view = new DataView(buffer);
  const size = view.byteLength;
  const tag = (at, length) =>
    at + length <= size ? String.fromCharCode(...new Uint8Array(buffer, at, length)) : "";
  if (tag(0, 4) === "RIFF" && tag(8, 4) === "WAVE") {
    for (let at = 12; at + 8 <= size; ) {
      const chunkSize = view.getUint32(at + 4, true);
      if (tag(at, 4) === "fmt " && at + 16 <= size) return view.getUint32(at + 12, true) || null;
      at += 8 + chunkSize + (chunkSize & 1);
    }
    return null;
  }
  if (tag(0, 4) === "fLaC" && size >= 21) {
    // STREAMINFO, the first metadata block: 20 bits of rate after 10 bytes.
    return ((view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4)) || null;
  }
  if (tag(0, 4) === "OggS" && size >= 28) {
    const packet = 27 + view.getUint8(26); // after the segment table
    if (tag(packet, 7) === "\x01vorbis" && packet + 16 <= size) return view.getUint32(packet + 12, true) || null;
    if (tag(packet, 8) === "OpusHead") return 48000; // Opus always decodes at 48 kHz
    return null;
  }
  let at = 0;
  if (tag(0, 3) === "ID3" && size >= 10) {
    at = 10 + ((view.getUint8(6) << 21) | (view.getUint8(7) << 14) | (view.getUint8(8) << 7) | view.getUint8(9));
  }
  if (at + 4 <= size && view.getUint8(at) === 0xff && (view.getUint8(at + 1) & 0xe0) === 0xe0) {
    const version = (view.getUint8(at + 1) >> 3) & 3;
    const rateIndex = (view.getUint8(at + 2) >> 2) & 3;
    const layer = (view.getUint8(at + 1) >> 1) & 3;
    if (mp3Rates[version] && rateIndex < 3 && layer !== 0) return mp3Rates[version][rateIndex];
  }
  return null;
}
