/*
 * Reads and writes RIFF WAVE audio as interleaved floats. WavReader parses the header in its
 * constructor and converts 16-, 24- and 32-bit PCM or 32-bit float frames on each read. WavWriter
 * writes a header with sox's open lengths at once and converts each block on write. Its finish
 * pads the data and, when the header's position is known, patches the real sizes in. Both reuse a
 * byte buffer between calls, and failures throw HostFailure(Input) or HostFailure(Output) naming
 * the stream.
 */
#include "wav_file.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <ostream>

#include "host_kit/failure.h"

namespace {

constexpr std::uint16_t pcmTag = 1;
constexpr std::uint16_t floatTag = 3;
constexpr std::uint16_t extensibleTag = 0xFFFE;
// The sub-format GUID of the extensible layout after its first two bytes, the format tag.
constexpr unsigned char guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The data size sox writes to a pipe, in place of the length it cannot know:
// 0x7FFFF000 rounded down to whole frames.
std::uint32_t pipeDataSize(std::uint32_t bytesPerFrame) { return 0x7FFFF000u / bytesPerFrame * bytesPerFrame; }

// A data size that leaves the length open: sox's, or all ones as other writers put it.
bool isOpenLength(std::uint32_t size, std::uint32_t bytesPerFrame) {
  // For stereo 24-bit, 6 bytes per frame, sox's value is 0x7FFFEFFC, 0x7FFFF000 rounded down to a
  // multiple of 6.
  return size == 0xFFFFFFFFu || size == pipeDataSize(bytesPerFrame);
}

// Little-endian, as RIFF stores every field.
std::uint16_t u16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
// Takes a 32-bit value and keeps its low 16 bits, so callers can pass wider values unmasked.
void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

std::string describeTag(std::uint16_t tag, std::uint16_t bits) {
  if (tag == pcmTag) return std::to_string(bits) + "-bit PCM";
  if (tag == floatTag) return std::to_string(bits) + "-bit float";
  return "encoding with format tag " + std::to_string(tag);
}

} // namespace

std::uint32_t defaultChannelMask(std::uint16_t channels) {
  // Mono as front centre (0x4), stereo as front left and right (0x3), no speaker bits for any
  // other count.
  return channels == 1 ? 0x4 : channels == 2 ? 0x3 : 0;
}

WavReader::WavReader(std::istream& in, std::string name) : in(in), name(std::move(name)) {
  readHeader();
}

void WavReader::readHeader() {
  // fail always throws, so code after a failed check never runs.
  const auto fail = [&](const std::string& what) { throw HostFailure(Failure::Input, name + ": " + what); };
  unsigned char riff[12];
  // Only the two tags are checked; the RIFF size in bytes 4 to 7 is ignored.
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    fail("not a WAV file (no RIFF/WAVE header)");

  bool haveFormat = false;
  for (;;) {
    unsigned char chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
      fail(haveFormat ? "corrupt: the file ends before its data chunk"
                      : "corrupt: the file ends before its fmt chunk");
    const std::string id(reinterpret_cast<const char*>(chunk), 4);
    const std::uint32_t size = u32(chunk + 4);

    if (id == "data") {
      if (!haveFormat) fail("corrupt: the data chunk comes before the fmt chunk");
      // bytesPerFrame is nonzero here because the fmt chunk was validated. An open length gives
      // -1, read until the stream ends; otherwise a trailing partial frame is dropped, so size
      // 1000 at 6 bytes per frame gives 166 frames.
      frames = isOpenLength(size, wav.bytesPerFrame()) ? -1 : std::int64_t{size / wav.bytesPerFrame()};
      framesLeft = frames;
      // Returns with the stream at the first data byte, where read starts.
      return;
    }
    if (id == "fmt ") {
      // The bounds keep the buffer small and the fixed offsets 0 to 15 inside it.
      if (size < 16 || size > 1024) fail("corrupt: a fmt chunk of " + std::to_string(size) + " bytes");
      // The pad byte of an odd-sized chunk is read with it, so the next chunk header lines up.
      std::vector<unsigned char> fmt(size + (size & 1));
      if (!in.read(reinterpret_cast<char*>(fmt.data()), static_cast<std::streamsize>(fmt.size())))
        fail("corrupt: the file ends inside its fmt chunk");
      std::uint16_t tag = u16(&fmt[0]);
      wav.channels = u16(&fmt[2]);
      wav.sampleRate = u32(&fmt[4]);
      const std::uint16_t blockAlign = u16(&fmt[12]);
      wav.bitsPerSample = u16(&fmt[14]);
      wav.channelMask = defaultChannelMask(wav.channels);
      // In the extensible layout, the extension size is at 16 and must be at least 22, the channel
      // mask is at 20, and the sub-format at 24; its first two bytes replace the tag.
      if (tag == extensibleTag) {
        if (size < 40 || u16(&fmt[16]) < 22) fail("corrupt: an extensible fmt chunk too short");
        wav.channelMask = u32(&fmt[20]);
        if (std::memcmp(&fmt[26], guidTail, sizeof guidTail) != 0)
          fail("unsupported encoding (an extensible sub-format that is neither PCM nor float)");
        tag = u16(&fmt[24]);
      }
      const bool supported = (tag == pcmTag && (wav.bitsPerSample == 16 || wav.bitsPerSample == 24 ||
                                                wav.bitsPerSample == 32)) ||
                             (tag == floatTag && wav.bitsPerSample == 32);
      if (!supported)
        fail("unsupported " + describeTag(tag, wav.bitsPerSample) +
             "; modhost reads 16-, 24- and 32-bit PCM and 32-bit float");
      wav.encoding = tag == pcmTag ? SampleEncoding::Pcm : SampleEncoding::Float;
      if (wav.channels == 0) fail("corrupt: no channels");
      if (wav.sampleRate == 0) fail("corrupt: a sample rate of 0");
      if (blockAlign != wav.bytesPerFrame())
        fail("corrupt: " + std::to_string(blockAlign) + " bytes per frame, not the " +
             std::to_string(wav.bytesPerFrame()) + " that " + std::to_string(wav.channels) + " x " +
             std::to_string(wav.bitsPerSample) + " bits take");
      // A later fmt chunk overwrites this one's format; only one seen before data matters.
      haveFormat = true;
      continue;
    }
    // Any other chunk (LIST, fact, cue, ...) is skipped with its pad byte.
    const std::streamsize skip = static_cast<std::streamsize>(size) + (size & 1);
    if (in.ignore(skip).gcount() != skip)
      fail("corrupt: the file ends inside its \"" + id + "\" chunk");
  }
}

// framesLeft is -1 for an open length, and reads are then limited only by maxFrames and the
// stream.
std::int32_t WavReader::read(float* interleaved, std::int32_t maxFrames) {
  std::int64_t wanted = maxFrames;
  if (framesLeft >= 0 && framesLeft < wanted) wanted = framesLeft;
  if (wanted <= 0) return 0;
  const std::uint32_t frameBytes = wav.bytesPerFrame();
  bytes.resize(static_cast<std::size_t>(wanted) * frameBytes);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  // A short read is an error only for a known length; with an open length it is the end. With
  // framesLeft 100, wanted 100, 6 bytes per frame and 300 bytes read, the data ends 300 bytes
  // early.
  if (got < bytes.size() && framesLeft >= 0)
    throw HostFailure(Failure::Input,
                      name + ": truncated: the data chunk ends " +
                          std::to_string((framesLeft - wanted) * frameBytes + bytes.size() - got) +
                          " bytes early");
  // A trailing partial frame is dropped.
  const auto count = static_cast<std::int32_t>(got / frameBytes);
  if (framesLeft >= 0) framesLeft -= count;

  const unsigned char* p = bytes.data();
  const std::size_t samples = static_cast<std::size_t>(count) * wav.channels;
  for (std::size_t i = 0; i < samples; ++i) {
    if (wav.encoding == SampleEncoding::Float) {
      // The float's bit pattern is copied, so NaN and infinities pass through unchanged.
      const std::uint32_t pattern = u32(p);
      std::memcpy(&interleaved[i], &pattern, sizeof pattern);
      p += 4;
    } else if (wav.bitsPerSample == 16) {
      // Dividing by 32768 maps 16-bit samples into [-1, 1).
      interleaved[i] = static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
      p += 2;
    } else if (wav.bitsPerSample == 24) {
      // The three bytes go into the top of a 32-bit word; the signed division by 256 restores the
      // sign, so bytes 00 00 80 give -8388608, which becomes -1.0.
      const std::uint32_t raw = std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
                                std::uint32_t{p[2]} << 24;
      interleaved[i] = static_cast<float>(static_cast<std::int32_t>(raw) / 256) / 8388608.0f;
      p += 3;
    } else {
      // Divided in double, then rounded once to float.
      interleaved[i] = static_cast<float>(static_cast<std::int32_t>(u32(p)) / 2147483648.0);
      p += 4;
    }
  }
  return count;
}

WavWriter::WavWriter(std::ostream& out, const WavFormat& format, std::string name, bool seekable)
    : out(out), wav(format), name(std::move(name)) {
  const bool pcm = wav.encoding == SampleEncoding::Pcm;
  // PCM above 16 bits or above two channels uses the extensible layout; float uses the plain
  // 18-byte fmt.
  const bool extensible = pcm && (wav.bitsPerSample > 16 || wav.channels > 2);
  const std::uint32_t fmtSize = extensible ? 40 : pcm ? 16 : 18;
  const bool fact = !pcm || extensible;
  // The largest header: 12 for RIFF, 8 + 40 for an extensible fmt, 12 for fact, 8 for data, 80
  // bytes.
  unsigned char header[80] = {};
  unsigned char* p = header;
  std::memcpy(p, "RIFF", 4);
  std::memcpy(p + 8, "WAVE", 4);
  std::memcpy(p + 12, "fmt ", 4);
  put32(p + 16, fmtSize);
  p += 20;
  put16(p, extensible ? extensibleTag : pcm ? pcmTag : floatTag);
  put16(p + 2, wav.channels);
  put32(p + 4, wav.sampleRate);
  put32(p + 8, wav.sampleRate * wav.bytesPerFrame());
  put16(p + 12, wav.bytesPerFrame());
  put16(p + 14, wav.bitsPerSample);
  // For float, the 18-byte fmt's extension size at bytes 16 and 17 stays 0 from the zeroed header.
  if (extensible) {
    put16(p + 16, 22);
    put16(p + 18, wav.bitsPerSample);
    put32(p + 20, wav.channelMask);
    put16(p + 24, pcmTag);
    std::memcpy(p + 26, guidTail, sizeof guidTail);
  }
  p += fmtSize;
  if (fact) {
    std::memcpy(p, "fact", 4);
    put32(p + 4, 4);
    // The offset of the fact chunk's frame count, patched in finish; a real offset is never 0, so
    // 0 means no fact chunk.
    factFrames = static_cast<std::uint32_t>(p + 8 - header);
    p += 12;
  }
  std::memcpy(p, "data", 4);
  p += 8;
  headerSize = static_cast<std::uint32_t>(p - header);
  // The sizes sox gives a stream whose length it cannot know; finish() puts
  // the real ones in place where it can seek.
  const std::uint32_t openData = pipeDataSize(wav.bytesPerFrame());
  // The RIFF size counts everything after its own 8 bytes: the rest of the header, the data and
  // its pad byte.
  put32(header + 4, headerSize - 8 + openData + (openData & 1));
  if (fact) put32(header + factFrames, openData / wav.bytesPerFrame());
  put32(header + headerSize - 4, openData);
  // tellp gives -1 when it fails, which is treated like an unseekable stream.
  const std::streamoff start = seekable ? static_cast<std::streamoff>(out.tellp()) : -1;
  if (start < 0) {
    // An unseekable stream keeps sox's open sizes for good; finish only pads and flushes.
    out.write(reinterpret_cast<const char*>(header), headerSize).flush();
    check();
    return;
  }
  // A file may still have been opened for appending, where every write lands
  // at its end whatever the position (a POSIX shell's >>, through wine too),
  // and nothing tells it apart while the position is the end, as in an empty
  // file. The header's first write tells: "RIFF", its size and "WAVE", with
  // an empty JUNK chunk after them; the rest of the header then goes where
  // that chunk began. Written where told, the rest covers the chunk and the
  // header is sox's; appended, the chunk stays, an empty one that readers
  // skip, and the header ends 8 bytes further on.
  unsigned char probe[20];
  std::memcpy(probe, header, 12);
  std::memcpy(probe + 12, "JUNK", 4);
  put32(probe + 16, 0);
  out.write(reinterpret_cast<const char*>(probe), sizeof probe);
  out.seekp(start + 12);
  out.write(reinterpret_cast<const char*>(header + 12), headerSize - 12).flush();
  check();
  // Only when the rest of the header landed where sought is headerStart set, and finish patches
  // only then; an appending stream ends 8 bytes further on.
  if (static_cast<std::streamoff>(out.tellp()) == start + headerSize) headerStart = start;
}

void WavWriter::check() {
  if (!out) throw HostFailure(Failure::Output, name + ": cannot be written");
}

void WavWriter::write(const float* interleaved, std::int32_t frameCount) {
  const std::size_t samples = static_cast<std::size_t>(frameCount) * wav.channels;
  const unsigned bytesPerSample = wav.bitsPerSample / 8u;
  // The + 1 leaves room for the pad byte, so the data size and RIFF size stay within 32 bits and
  // finish's cast to uint32_t keeps every byte.
  if (headerSize + dataBytes + samples * bytesPerSample + 1 > 0xFFFFFFFFu)
    throw HostFailure(Failure::Output, name + ": the output would pass the 4 GiB a WAV file can hold");
  bytes.resize(samples * bytesPerSample);
  unsigned char* p = bytes.data();
  // The scale is 2^(bits-1): 32768 for 16 bits, 8388608 for 24.
  const double scale = std::ldexp(1.0, wav.bitsPerSample - 1);
  for (std::size_t i = 0; i < samples; ++i, p += bytesPerSample) {
    const float sample = interleaved[i];
    // Non-finite samples are counted for float output too, where they are written unchanged.
    if (!std::isfinite(sample)) ++nonFinite;
    if (wav.encoding == SampleEncoding::Float) {
      std::uint32_t pattern;
      std::memcpy(&pattern, &sample, sizeof pattern);
      put32(p, pattern);
      continue;
    }
    // NaN becomes 0 and infinities clamp to the ends. In 16-bit output 1.0 rounds to 32768 and
    // clamps to 32767, while -1.0 gives -32768 exactly; only samples beyond ±1 count as clipped.
    double value = std::isnan(sample) ? 0.0 : std::nearbyint(sample * scale);
    if (std::isfinite(sample) && std::fabs(sample) > 1.0f) ++clipped;
    if (value > scale - 1) value = scale - 1;
    if (value < -scale) value = -scale;
    // Two's complement; the put calls keep the low bytes, so -1 in 24 bits is FF FF FF.
    const auto integer = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    if (bytesPerSample == 2) put16(p, integer);
    else if (bytesPerSample == 3) {
      put16(p, integer);
      p[2] = static_cast<unsigned char>(integer >> 16);
    } else put32(p, integer);
  }
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  dataBytes += bytes.size();
  check();
}

void WavWriter::finish() {
  const auto data = static_cast<std::uint32_t>(dataBytes);
  // data holds every byte written because write keeps the total below 4 GiB.
  if (data & 1) out.put('\0'); // the pad byte, which sox writes on a pipe too
  if (headerStart >= 0) {
    unsigned char word[4];
    const auto patch = [&](std::uint32_t position, std::uint32_t value) {
      put32(word, value);
      out.seekp(headerStart + position);
      out.write(reinterpret_cast<const char*>(word), 4);
    };
    // The same sizes the constructor wrote with sox's open length, now with the real data size.
    patch(4, headerSize - 8 + data + (data & 1));
    if (factFrames != 0) patch(factFrames, data / wav.bytesPerFrame());
    patch(headerSize - 4, data);
    // Leaves the position at the end of the data and pad byte, after the patched header fields.
    out.seekp(headerStart + headerSize + data + (data & 1));
  }
  out.flush();
  check();
}
