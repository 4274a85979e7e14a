#include "modhost/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "host_kit/failure.h"
#include "tests/modhost/test_files.h"

namespace {

struct ReadResult {
  WavFormat format;
  std::int64_t frameCount;
  std::vector<float> samples;
};

// Reads the whole file `bytes` in chunks of `chunk` frames.
ReadResult readAll(const std::string& bytes, std::int32_t chunk = 100) {
  std::istringstream in(bytes);
  WavReader reader(in, "test.wav");
  ReadResult result{reader.format(), reader.frameCount(), {}};
  std::vector<float> frames(static_cast<std::size_t>(chunk) * reader.format().channels);
  while (const std::int32_t count = reader.read(frames.data(), chunk))
    result.samples.insert(result.samples.end(), frames.begin(),
                          frames.begin() + count * reader.format().channels);
  return result;
}

std::string writeAll(const WavFormat& format, const std::vector<float>& samples,
                     std::int64_t* clipped = nullptr, std::int64_t* nonFinite = nullptr) {
  std::ostringstream out;
  WavWriter writer(out, format, "out.wav", true);
  const auto frames = static_cast<std::int32_t>(samples.size() / format.channels);
  const std::int32_t half = frames / 2; // two writes, to cover appending
  writer.write(samples.data(), half);
  writer.write(samples.data() + static_cast<std::size_t>(half) * format.channels, frames - half);
  writer.finish();
  if (clipped) *clipped = writer.clippedSamples();
  if (nonFinite) *nonFinite = writer.nonFiniteSamples();
  return out.str();
}

std::uint32_t word(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::string withWord(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string withHalf(std::string bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value);
  bytes[at + 1] = static_cast<char>(value >> 8);
  return bytes;
}

std::size_t dataChunk(const std::string& bytes) { return bytes.find("data"); }

// The PCM samples of a written file's data chunk, `bits` wide.
std::vector<std::int32_t> pcmValues(const std::string& bytes, unsigned bits) {
  const std::size_t width = bits / 8u;
  std::vector<std::int32_t> values;
  for (std::size_t at = dataChunk(bytes) + 8; at + width <= bytes.size(); at += width) {
    std::uint32_t raw = 0;
    for (std::size_t b = width; b-- > 0;) raw = raw << 8 | static_cast<unsigned char>(bytes[at + b]);
    values.push_back(static_cast<std::int32_t>(raw << (32 - 8 * width)) >> (32 - 8 * width));
  }
  return values;
}

// `chunks` inserted before the data chunk, the RIFF size grown to match.
std::string withChunksBeforeData(const std::string& bytes, const std::string& chunks) {
  std::string result = bytes;
  result.insert(dataChunk(bytes), chunks);
  return withWord(result, 4, word(bytes, 4) + static_cast<std::uint32_t>(chunks.size()));
}

TEST(WavReader, ReadsEverySoxFormatAsSoxReadsIt) {
  for (const SoxFile& file : soxFiles) {
    SCOPED_TRACE(file.name);
    const std::string bytes = readBytes(testFile(std::string(file.name) + ".wav"));
    const ReadResult read = readAll(bytes);
    EXPECT_EQ(file.pcm ? SampleEncoding::Pcm : SampleEncoding::Float, read.format.encoding);
    EXPECT_EQ(file.bits, read.format.bitsPerSample);
    EXPECT_EQ(file.channels, read.format.channels);
    EXPECT_EQ(44100u, read.format.sampleRate);
    EXPECT_EQ(2205, read.frameCount);
    const std::string data = bytes.substr(dataChunk(bytes) + 8);
    const std::vector<float> sox = floatsOf(readBytes(testFile(std::string(file.name) + ".f32")));
    ASSERT_EQ(2205u * static_cast<unsigned>(file.channels), sox.size());
    ASSERT_EQ(sox.size(), read.samples.size());
    if (!file.pcm) { // float data is taken as it stands
      EXPECT_EQ(bitsOf(floatsOf(data)), bitsOf(read.samples));
    } else if (file.bits < 32) { // sox's conversion is exact for these
      EXPECT_EQ(bitsOf(sox), bitsOf(read.samples));
    } else {
      // The float nearest each 32-bit sample, which sox's conversion may miss
      // by a few units in the last place.
      for (std::size_t i = 0; i < sox.size(); ++i) {
        const auto sample = static_cast<std::int32_t>(word(data, 4 * i));
        ASSERT_EQ(static_cast<float>(sample / 2147483648.0), read.samples[i]) << i;
        ASSERT_NEAR(sox[i], read.samples[i], 4 * std::ldexp(1.0, -24)) << i;
      }
    }
  }
}

TEST(WavReader, SkipsChunksBeforeTheData) {
  // An odd-sized LIST chunk with its pad byte, then an even-sized one.
  const std::string chunks = std::string("LIST\x05\0\0\0INFOx\0", 14) + std::string("junk\x04\0\0\0abcd", 12);
  for (const char* name : {"s16_2ch", "s24_1ch", "f32_1ch"}) {
    SCOPED_TRACE(name);
    const std::string bytes = readBytes(testFile(std::string(name) + ".wav"));
    const ReadResult plain = readAll(bytes);
    const ReadResult padded = readAll(withChunksBeforeData(bytes, chunks));
    EXPECT_EQ(plain.frameCount, padded.frameCount);
    EXPECT_EQ(bitsOf(plain.samples), bitsOf(padded.samples));
  }
}

// sox writing to a pipe gives the data chunk 0x7FFFF000 bytes rounded down to
// whole frames: the length is open, and the samples run to the end.
TEST(WavReader, AnOpenLengthAsSoxWritesItToAPipeRunsToTheEndOfTheInput) {
  for (const char* format : pipedFormats)
    for (int channels = 1; channels <= 3; ++channels) {
      const std::string name = std::string(format) + "_" + std::to_string(channels) + "ch";
      SCOPED_TRACE(name);
      const std::string piped = readBytes(testFile(name + "_to_pipe.wav"));
      const ReadResult toFile = readAll(readBytes(testFile(name + "_to_file.wav")), 64);
      const ReadResult toPipe = readAll(piped, 64);
      const std::uint32_t frameBytes = toPipe.format.bytesPerFrame();
      EXPECT_EQ(0x7FFFF000u / frameBytes * frameBytes, word(piped, dataChunk(piped) + 4));
      EXPECT_EQ(441, toFile.frameCount);
      EXPECT_EQ(-1, toPipe.frameCount);
      EXPECT_EQ(441u * static_cast<unsigned>(channels), toPipe.samples.size());
      EXPECT_EQ(bitsOf(toFile.samples), bitsOf(toPipe.samples));
    }
  // All ones, as other writers to a pipe give it.
  const std::string s16 = readBytes(testFile("s16_1ch.wav"));
  const ReadResult open = readAll(withWord(s16, dataChunk(s16) + 4, 0xFFFFFFFFu));
  EXPECT_EQ(-1, open.frameCount);
  EXPECT_EQ(bitsOf(readAll(s16).samples), bitsOf(open.samples));
}

TEST(WavReader, RefusesCorruptTruncatedAndUnsupportedFiles) {
  const std::string s16 = readBytes(testFile("s16_1ch.wav"));
  const std::string s24 = readBytes(testFile("s24_1ch.wav"));
  std::string dataFirst = s16.substr(0, 12) + s16.substr(36) + s16.substr(12, 24);
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "not a WAV file"},
      {"text", "just some words, not audio at all", "not a WAV file"},
      {"big-endian RIFX", "RIFX" + s16.substr(4), "not a WAV file"},
      {"ends in the fmt chunk", s16.substr(0, 30), "ends inside its fmt chunk"},
      {"ends before the data", s16.substr(0, 36), "ends before its data chunk"},
      {"no fmt chunk", s16.substr(0, 12), "ends before its fmt chunk"},
      {"data before fmt", dataFirst, "data chunk comes before the fmt chunk"},
      {"short fmt chunk", withWord(s16, 16, 8), "fmt chunk of 8 bytes"},
      {"no channels", withHalf(s16, 22, 0), "no channels"},
      {"rate 0", withWord(s16, 24, 0), "sample rate of 0"},
      {"frame size", withHalf(s16, 32, 4), "4 bytes per frame, not the 2 that 1 x 16 bits take"},
      {"chunk past the end", withChunksBeforeData(s16, std::string("LIST\xff\xff\0\0", 8)).substr(0, 60),
       "ends inside its \"LIST\" chunk"},
      {"truncated data", s16.substr(0, s16.size() - 101), "truncated: the data chunk ends 101 bytes early"},
      {"extensible, neither PCM nor float", withHalf(s24, 50, 0x55), "extensible sub-format"},
      {"8-bit PCM", readBytes(testFile("u8_1ch.wav")), "unsupported 8-bit PCM"},
      {"A-law", readBytes(testFile("alaw_1ch.wav")), "unsupported encoding with format tag 6"},
      {"64-bit float", readBytes(testFile("f64_1ch.wav")), "unsupported 64-bit float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      readAll(c.bytes);
      ADD_FAILURE() << "read without complaint";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(Failure::Input, failure.failure);
      EXPECT_NE(std::string::npos, std::string(failure.what()).find(c.message)) << failure.what();
      EXPECT_EQ(0u, std::string(failure.what()).find("test.wav: ")) << failure.what();
    }
  }
}

TEST(WavWriter, WritesWhatSoxWritesForTheSameSamples) {
  std::vector<SoxFile> files(std::begin(soxFiles), std::end(soxFiles));
  files.push_back({"s16_3ch", true, 16, 3});
  for (const SoxFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string bytes = readBytes(testFile(std::string(file.name) + ".wav"));
    const ReadResult read = readAll(bytes);
    const std::string written = writeAll(read.format, read.samples);
    ASSERT_EQ(bytes.size(), written.size());
    const std::size_t data = dataChunk(bytes) + 8;
    EXPECT_EQ(bytes.substr(0, data), written.substr(0, data));
    if (file.bits != 32 || !file.pcm) {
      EXPECT_EQ(bytes, written);
      continue;
    }
    // 32-bit PCM passes through floats: each sample comes back rounded to
    // float precision, full scale clamped to the largest value.
    for (std::size_t i = 0; i < read.samples.size(); ++i) {
      const auto original = static_cast<std::int32_t>(word(bytes, data + 4 * i));
      const double rounded = std::nearbyint(static_cast<double>(static_cast<float>(original / 2147483648.0)) * 2147483648.0);
      const auto expected = static_cast<std::int32_t>(std::min(rounded, 2147483647.0));
      ASSERT_EQ(expected, static_cast<std::int32_t>(word(written, data + 4 * i))) << i;
    }
  }
}

// Where it cannot seek, the writer leaves the header as sox leaves it on a pipe.
TEST(WavWriter, WritesWhatSoxWritesToAPipeWhereItCannotSeek) {
  for (const char* format : pipedFormats)
    for (int channels = 1; channels <= 3; ++channels) {
      const std::string name = std::string(format) + "_" + std::to_string(channels) + "ch";
      SCOPED_TRACE(name);
      const std::string piped = readBytes(testFile(name + "_to_pipe.wav"));
      const ReadResult read = readAll(piped);
      std::ostringstream out;
      WavWriter writer(out, read.format, "out.wav", false);
      writer.write(read.samples.data(), static_cast<std::int32_t>(read.samples.size() / read.format.channels));
      writer.finish();
      const std::string written = out.str();
      const std::size_t data = dataChunk(piped) + 8;
      EXPECT_EQ(piped.substr(0, data), written.substr(0, data));
      if (std::string(format) != "s32") { // 32-bit PCM passes through floats
        EXPECT_EQ(piped, written);
      }
    }
}

// PCM is the nearest integer to each sample, not the one towards zero.
TEST(WavWriter, PcmRoundsToTheNearestValue) {
  for (const std::uint16_t bits : {16, 24, 32}) {
    SCOPED_TRACE(bits);
    const float lsb = static_cast<float>(std::ldexp(1.0, 1 - bits));
    WavFormat format;
    format.bitsPerSample = bits;
    const std::string bytes = writeAll(format, {0.6f * lsb, -1.6f * lsb, 1.4f * lsb, -0.4f * lsb, 2.51f * lsb});
    EXPECT_EQ((std::vector<std::int32_t>{1, -2, 1, 0, 3}), pcmValues(bytes, bits));
  }
}

TEST(WavWriter, ClampsPcmBeyondFullScaleAndCountsWhatItChanged) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {1.5f, -2.0f, nan, inf, 0.5f, 1.0f, -1.0f, -inf};
  const struct {
    SampleEncoding encoding;
    std::uint16_t bits;
    std::vector<std::int32_t> expected; // PCM values; float keeps the samples' bits
    std::int64_t clipped;
  } cases[] = {
      {SampleEncoding::Pcm, 16, {32767, -32768, 0, 32767, 16384, 32767, -32768, -32768}, 2},
      {SampleEncoding::Pcm, 24, {8388607, -8388608, 0, 8388607, 4194304, 8388607, -8388608, -8388608}, 2},
      {SampleEncoding::Float, 32, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    WavFormat format;
    format.encoding = c.encoding;
    format.bitsPerSample = c.bits;
    std::int64_t clipped = -1, nonFinite = -1;
    const std::string bytes = writeAll(format, samples, &clipped, &nonFinite);
    EXPECT_EQ(c.clipped, clipped);
    EXPECT_EQ(3, nonFinite);
    const std::size_t data = dataChunk(bytes) + 8;
    if (c.encoding == SampleEncoding::Float) {
      EXPECT_EQ(bitsOf(samples), bitsOf(floatsOf(bytes.substr(data))));
      continue;
    }
    EXPECT_EQ(c.expected, pcmValues(bytes, c.bits));
  }
}

} // namespace
