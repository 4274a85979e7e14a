// libFuzzer target: modhost's WAV reader on any bytes, as an input file or
// standard input may hold them. The reader either refuses them with
// HostFailure(Input) or reads a format it supports, and then:
// - never more frames than the data chunk declares, when it declares a length;
// - the same samples whether read in blocks of 1 frame or of 1000;
// - samples that the writer, in the same format, turns back into bytes the
//   reader reads as the same samples, bit for bit.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host_kit/failure.h"
#include "modhost/wav_file.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Read {
  WavFormat format;
  std::int64_t frameCount;
  std::vector<float> samples;
};

// Every sample of `bytes`, read `chunk` frames at a time; false when the
// reader refuses them.
bool readAll(const std::string& bytes, std::int32_t chunk, Read& read) {
  std::istringstream in(bytes);
  try {
    WavReader reader(in, "fuzz.wav");
    read = {reader.format(), reader.frameCount(), {}};
    std::vector<float> frames(static_cast<std::size_t>(chunk) * reader.format().channels);
    while (const std::int32_t count = reader.read(frames.data(), chunk)) {
      if (count < 0 || count > chunk) broken("a read returned more frames than asked for");
      read.samples.insert(read.samples.end(), frames.begin(),
                          frames.begin() + static_cast<std::ptrdiff_t>(count) * reader.format().channels);
    }
    return true;
  } catch (const HostFailure& failure) {
    if (failure.failure != Failure::Input) broken("a failure other than Input");
    return false;
  }
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  Read whole, single;
  const bool read = readAll(bytes, 1000, whole);
  if (read != readAll(bytes, 1, single)) broken("the reader's verdict depends on how much it reads at once");
  if (!read) return 0;

  const WavFormat& format = whole.format;
  if (format.channels == 0 || format.sampleRate == 0) broken("a format without channels or rate");
  if (whole.samples.size() % format.channels != 0) broken("a partial frame");
  const auto frames = static_cast<std::int64_t>(whole.samples.size() / format.channels);
  if (whole.frameCount >= 0 && frames != whole.frameCount) broken("frames other than the data chunk declares");
  if (!sameBits(whole.samples, single.samples)) broken("samples that depend on how much is read at once");

  std::ostringstream out;
  WavWriter writer(out, format, "fuzz.wav", true);
  writer.write(whole.samples.data(), static_cast<std::int32_t>(frames));
  writer.finish();
  Read again;
  if (!readAll(out.str(), 1000, again)) broken("the writer's file is refused");
  if (!sameBits(whole.samples, again.samples)) broken("samples that change when written and read again");
  return 0;
}
