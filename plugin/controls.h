#pragma once
// The vowel filter's controls as the VST3 and CLAP plugins present them, and
// the state they save: the same meanings as the LV2 plugin's ports. Enabled
// is the format's bypass switch turned round; Vowel a list of the vowels'
// names; Glide a control position from 0 to 1 on a quartic taper, shown in
// milliseconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "dsp/vowels.h"

// Glide in milliseconds at a control position: 1000 * position^4, so that
// 1 ms lies at 0.18 of the travel, the advised 20 to 30 ms at 0.38 to 0.42
// and 100 ms at 0.56. Only multiplications, each rounded as IEEE prescribes,
// so every system gets the same float for a position. Below 0 or not a
// number counts as 0, above 1 as 1.
float glideMilliseconds(double position);
// The position that glideMilliseconds takes back to `milliseconds`, for a
// host that types a value in (0 to 1000; outside, the nearer end).
double glidePosition(double milliseconds);
inline constexpr double longestGlide = 1000.0; // milliseconds at position 1

// What a plugin instance is set to, as a host sees it and a session saves it.
struct PluginSettings {
  bool enabled = true;
  std::int16_t vowel = defaultVowel; // 0 (Off) to lastVowel
  double glidePosition = 0.0;        // 0 to 1: glideMilliseconds(glidePosition)

  bool operator==(const PluginSettings& other) const {
    return enabled == other.enabled && vowel == other.vowel && glidePosition == other.glidePosition;
  }
};

// The saved state: 24 bytes, little-endian:
//   0  4  "VwlF"
//   4  4  format, 1
//   8  4  vowel, 0 to lastVowel
//  12  4  enabled, 0 or 1
//  16  8  Glide's position, an IEEE double
// A host keeps these bytes in its session and hands them back unchanged.
inline constexpr std::size_t stateSize = 24;
using StateBytes = std::array<unsigned char, stateSize>;

StateBytes saveState(const PluginSettings& settings);
// The settings `size` bytes at `bytes` hold, or nothing when they are not a
// state of this format (wrong length, mark or format, a vowel or switch out
// of range, a position outside 0 to 1 or not a number).
std::optional<PluginSettings> loadState(const unsigned char* bytes, std::size_t size);
