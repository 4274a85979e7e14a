#pragma once
// The files make_test_files.sh writes with sox (the ctest fixture
// host_test_files), reached from the build folder the tests run in, and
// whole-file helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::string testFile(const std::string& name) { return "host_test_files/" + name; }

inline std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  EXPECT_TRUE(file) << path;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file) << path;
}

// Little-endian floats, as sox writes raw f32 and as WAV float data stands.
inline std::vector<float> floatsOf(const std::string& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

inline std::vector<std::uint32_t> bitsOf(const std::vector<float>& samples) {
  std::vector<std::uint32_t> patterns(samples.size());
  std::memcpy(patterns.data(), samples.data(), samples.size() * 4);
  return patterns;
}

// The sox files of every supported format, mono and stereo.
struct SoxFile {
  const char* name;   // without ".wav"
  bool pcm;
  int bits;
  int channels;
};

// The same sine as sox writes it with each of these formats and 1, 2 and 3
// channels, to a file ("s24_2ch_to_file.wav") and to a pipe ("s24_2ch_to_pipe.wav").
inline const char* const pipedFormats[] = {"s16", "s24", "s32", "f32"};

inline const SoxFile soxFiles[] = {
    {"s16_1ch", true, 16, 1}, {"s16_2ch", true, 16, 2}, {"s24_1ch", true, 24, 1},
    {"s24_2ch", true, 24, 2}, {"s32_1ch", true, 32, 1}, {"s32_2ch", true, 32, 2},
    {"f32_1ch", false, 32, 1}, {"f32_2ch", false, 32, 2},
};
