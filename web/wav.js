// Sound files as bytes: WAV files read as modhost reads them, whole or a
// piece at a time, the 32-bit float WAV the page's render is written as,
// header and samples apart so that it can be written in pieces, and the
// sample rate other files' headers declare, so that the page can decode
// them without resampling.

const subFormatTail = [0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

// The layout of a WAV file of 16-, 24- or 32-bit PCM or 32-bit float (plain
// or extensible), from `head`, an ArrayBuffer of the file's first bytes (up
// to its data chunk's header at least), and the file's size:
// { encoding (1 PCM, 3 float), channels, sampleRate, bits, blockAlign,
//   channelMask (the extensible layout's; null in the plain one),
//   dataStart (the first sample's byte), frames }.
// A data chunk longer than the file (as a stream's open length) runs to the
// file's end. null for anything else (which the browser's decoder may still
// read), or when the data chunk's header lies beyond `head`.
export function wavLayout(head, fileSize = head.byteLength) {
  const view = new DataView(head);
  const size = view.byteLength;
  const tag = (at) => (at + 4 <= size ? String.fromCharCode(...new Uint8Array(head, at, 4)) : "");
  if (tag(0) !== "RIFF" || tag(8) !== "WAVE") return null;
  let format = null;
  for (let at = 12; at + 8 <= size; ) {
    const id = tag(at);
    const chunkSize = view.getUint32(at + 4, true);
    if (id === "fmt " && chunkSize >= 16 && at + 8 + chunkSize <= size) {
      let encoding = view.getUint16(at + 8, true);
      let channelMask = null;
      if (encoding === 0xfffe) {
        if (chunkSize < 40) return null;
        const tail = new Uint8Array(head, at + 8 + 26, 14);
        if (tail.some((byte, i) => byte !== subFormatTail[i])) return null;
        channelMask = view.getUint32(at + 8 + 20, true);
        encoding = view.getUint16(at + 8 + 24, true);
      }
      format = {
        encoding,
        channels: view.getUint16(at + 10, true),
        sampleRate: view.getUint32(at + 12, true),
        bits: view.getUint16(at + 22, true),
        blockAlign: view.getUint16(at + 20, true),
        channelMask,
      };
    } else if (id === "data") {
      if (!format || !readable(format)) return null;
      const dataStart = at + 8;
      const frames = Math.floor(Math.min(chunkSize, Math.max(0, fileSize - dataStart)) / format.blockAlign);
      return { ...format, dataStart, frames };
    }
    at += 8 + chunkSize + (chunkSize & 1);
  }
  return null;
}

function readable({ encoding, channels, sampleRate, bits, blockAlign }) {
  const pcm = encoding === 1 && (bits === 16 || bits === 24 || bits === 32);
  const float = encoding === 3 && bits === 32;
  return (pcm || float) && channels > 0 && sampleRate > 0 && blockAlign === (channels * bits) / 8;
}

// Converts `frames` frames of `layout` (wavLayout's) from `bytes`, a
// DataView whose first byte is a frame's, into `channels` (one Float32Array per
// channel, each at least `frames` long), exactly as modhost converts them:
// a float keeps its bits, a NaN's too; PCM is divided by 2^15, 2^23 or 2^31
// and rounded once.
export function decodeFrames(layout, view, channels, frames) {
  const { encoding, bits, blockAlign } = layout;
  const step = bits / 8;
  if (encoding === 3) {
    const patterns = channels.map((channel) => new Uint32Array(channel.buffer, channel.byteOffset, frames));
    for (let frame = 0, at = 0; frame < frames; ++frame) {
      for (let c = 0; c < patterns.length; ++c, at += 4) patterns[c][frame] = view.getUint32(at, true);
    }
    return;
  }
  const read = {
    16: (at) => view.getInt16(at, true) / 32768,
    24: (at) => ((view.getInt8(at + 2) << 16) | view.getUint16(at, true)) / 8388608,
    32: (at) => view.getInt32(at, true) / 2147483648,
  }[bits];
  for (let c = 0; c < channels.length; ++c) {
    const channel = channels[c];
    for (let frame = 0, at = c * step; frame < frames; ++frame, at += blockAlign) channel[frame] = read(at);
  }
}

// The samples of a whole WAV file that wavLayout reads, converted as
// decodeFrames converts them, so that a render of them equals modhost's:
// { sampleRate, channelMask, channels: [Float32Array] }; null for any other file.
export function readWav(buffer) {
  const layout = wavLayout(buffer);
  if (!layout) return null;
  const channels = Array.from({ length: layout.channels }, () => new Float32Array(layout.frames));
  decodeFrames(layout, new DataView(buffer, layout.dataStart), channels, layout.frames);
  return { sampleRate: layout.sampleRate, channelMask: layout.channelMask, channels };
}

// The speaker positions a file of `channels` channels gets when its source
// named none, as sox names them: mono and stereo, quad, 5.1 and 7.1;
// none (0) for other counts.
export function defaultChannelMask(channels) {
  return { 1: 0x4, 2: 0x3, 4: 0x33, 6: 0x3f, 8: 0x63f }[channels] ?? 0;
}

// The header of a 32-bit float WAV file of `frames` frames of `channels`
// channels at `sampleRate`, before its samples (interleaved, little-endian):
// up to two channels laid out as modhost writes one (a fmt chunk of 18
// bytes, a fact chunk, the data's header), so that the same samples give the
// same bytes; above two, in the extensible layout, with `channelMask`.
export function floatWavHeader(frames, channels, sampleRate, channelMask = defaultChannelMask(channels)) {
  const extensible = channels > 2;
  const fmtSize = extensible ? 40 : 18;
  const headerSize = 12 + 8 + fmtSize + 12 + 8;
  const dataSize = frames * 4 * channels;
  if (headerSize - 8 + dataSize > 0xffffffff) throw new RangeError("more samples than a WAV file can hold (4 GiB)");
  const bytes = new ArrayBuffer(headerSize);
  const view = new DataView(bytes);
  const text = (at, value) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, headerSize - 8 + dataSize, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, fmtSize, true);
  view.setUint16(20, extensible ? 0xfffe : 3, true); // IEEE float
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * 4 * channels, true);
  view.setUint16(32, 4 * channels, true);
  view.setUint16(34, 32, true);
  if (extensible) {
    view.setUint16(36, 22, true);
    view.setUint16(38, 32, true); // valid bits
    view.setUint32(40, channelMask, true);
    view.setUint16(44, 3, true); // the sub-format: IEEE float
    subFormatTail.forEach((byte, i) => view.setUint8(46 + i, byte));
  } else {
    view.setUint16(36, 0, true); // no extension
  }
  const fact = 20 + fmtSize;
  text(fact, "fact");
  view.setUint32(fact + 4, 4, true);
  view.setUint32(fact + 8, frames, true);
  text(fact + 12, "data");
  view.setUint32(fact + 16, dataSize, true);
  return bytes;
}

// `frames` frames of `channels` (Float32Arrays) as a float WAV's samples:
// interleaved, little-endian, every bit kept (a NaN's too).
export function interleaveFloats(channels, frames) {
  const bytes = new ArrayBuffer(frames * 4 * channels.length);
  const view = new DataView(bytes);
  const patterns = channels.map((channel) => new Uint32Array(channel.buffer, channel.byteOffset, frames));
  for (let frame = 0, at = 0; frame < frames; ++frame) {
    for (let c = 0; c < patterns.length; ++c, at += 4) view.setUint32(at, patterns[c][frame], true);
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
