#pragma once
// WAV files: reading 16-, 24- and 32-bit PCM and 32-bit float, plain or in the
// extensible layout, past any chunks before the samples; writing the same
// formats in the layout sox writes them. Samples travel as interleaved floats,
// full scale at +-1.

#include <cstdint>
#include <ios>
#include <iosfwd>
#include <string>
#include <vector>

enum class SampleEncoding { Pcm, Float };

struct WavFormat {
  SampleEncoding encoding = SampleEncoding::Pcm;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 44100;
  std::uint16_t bitsPerSample = 16;
  // Speaker positions of the extensible layout; for a file in the plain layout
  // the usual ones: front centre for mono, front left and right for stereo.
  std::uint32_t channelMask = 4;

  std::uint32_t bytesPerFrame() const { return std::uint32_t{channels} * (bitsPerSample / 8u); }
};

// The usual speaker positions for `channels`: none named beyond stereo.
std::uint32_t defaultChannelMask(std::uint16_t channels);

class WavReader {
public:
  // Reads the header up to the first sample; HostFailure(Input) with `name`
  // in the message for anything but a WAV file in a supported format. `in`
  // is read from its current position and must outlive the reader.
  WavReader(std::istream& in, std::string name);

  const WavFormat& format() const { return wav; }
  // Frames the data chunk holds, or -1 when the header leaves the length open
  // (as a writer to a pipe does, sox with 0x7FFFF000 rounded down to whole
  // frames): the samples then run to the end of the input.
  std::int64_t frameCount() const { return frames; }

  // Up to maxFrames frames into `interleaved`; the number read, 0 at the end.
  // HostFailure(Input) when the input ends before the data chunk does.
  std::int32_t read(float* interleaved, std::int32_t maxFrames);

private:
  void readHeader();

  std::istream& in;
  std::string name;
  WavFormat wav;
  std::int64_t frames = -1;
  std::int64_t framesLeft = -1; // -1: until the input ends
  std::vector<unsigned char> bytes;
};

class WavWriter {
public:
  // Writes a header that leaves the length open as sox does on a pipe, from
  // where `out` stands (after what it holds already), and flushes it. Where
  // `out` is `seekable`, a file, and it writes where it is told (a file
  // opened for appending writes at its end instead, and keeps an empty JUNK
  // chunk in the header, from the write that tells the two apart), finish()
  // puts the real sizes into that header. `out` must outlive the writer.
  WavWriter(std::ostream& out, const WavFormat& format, std::string name, bool seekable);

  // Appends frames, clamping PCM samples beyond full scale (counted as
  // clipped) and writing not-a-number as 0. HostFailure(Output) when the
  // stream fails or the file would outgrow what a WAV file can hold.
  void write(const float* interleaved, std::int32_t frameCount);
  // Completes the header where it can seek, and flushes; the file is whole afterwards.
  void finish();

  std::int64_t clippedSamples() const { return clipped; }
  std::int64_t nonFiniteSamples() const { return nonFinite; }

private:
  void check();

  std::ostream& out;
  WavFormat wav;
  std::string name;
  std::streamoff headerStart = -1; // where the header starts, when finish() may patch it; -1 otherwise
  std::uint32_t headerSize = 0;
  std::uint32_t factFrames = 0; // position of the fact chunk's frame count; 0 without one
  std::uint64_t dataBytes = 0;
  std::int64_t clipped = 0;
  std::int64_t nonFinite = 0;
  std::vector<unsigned char> bytes;
};
