#include "plugin/controls.h"

#include <cmath>
#include <cstring>

namespace {

constexpr unsigned char stateMark[4] = {'V', 'w', 'l', 'F'};
constexpr std::uint32_t stateFormat = 1;

void putWord(unsigned char* to, std::uint32_t word) {
  for (int byte = 0; byte < 4; ++byte) to[byte] = static_cast<unsigned char>(word >> (8 * byte));
}

std::uint32_t getWord(const unsigned char* from) {
  std::uint32_t word = 0;
  for (int byte = 0; byte < 4; ++byte) word |= static_cast<std::uint32_t>(from[byte]) << (8 * byte);
  return word;
}

} // namespace

float glideMilliseconds(double position) {
  if (!(position > 0.0)) return 0.0f;
  if (position > 1.0) position = 1.0;
  const double square = position * position;
  return static_cast<float>(longestGlide * (square * square));
}

double glidePosition(double milliseconds) {
  if (!(milliseconds > 0.0)) return 0.0;
  if (milliseconds >= longestGlide) return 1.0;
  return std::sqrt(std::sqrt(milliseconds / longestGlide));
}

StateBytes saveState(const PluginSettings& settings) {
  StateBytes bytes = {};
  std::memcpy(bytes.data(), stateMark, sizeof stateMark);
  putWord(bytes.data() + 4, stateFormat);
  putWord(bytes.data() + 8, static_cast<std::uint32_t>(settings.vowel));
  putWord(bytes.data() + 12, settings.enabled ? 1u : 0u);
  std::uint64_t glide;
  std::memcpy(&glide, &settings.glidePosition, sizeof glide);
  putWord(bytes.data() + 16, static_cast<std::uint32_t>(glide));
  putWord(bytes.data() + 20, static_cast<std::uint32_t>(glide >> 32));
  return bytes;
}

std::optional<PluginSettings> loadState(const unsigned char* bytes, std::size_t size) {
  if (size != stateSize || std::memcmp(bytes, stateMark, sizeof stateMark) != 0 ||
      getWord(bytes + 4) != stateFormat)
    return std::nullopt;
  const std::uint32_t vowel = getWord(bytes + 8), enabled = getWord(bytes + 12);
  const std::uint64_t glide = getWord(bytes + 16) | static_cast<std::uint64_t>(getWord(bytes + 20)) << 32;
  PluginSettings settings;
  std::memcpy(&settings.glidePosition, &glide, sizeof glide);
  if (vowel > static_cast<std::uint32_t>(lastVowel) || enabled > 1 ||
      !(settings.glidePosition >= 0.0 && settings.glidePosition <= 1.0))
    return std::nullopt;
  settings.vowel = static_cast<std::int16_t>(vowel);
  settings.enabled = enabled == 1;
  return settings;
}
