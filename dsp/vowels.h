#pragma once
// What the vowel filter is in any plugin format: its vowels, when Gain
// engages it, and when an output sample counts as quiet. The module
// (vowel_filter/) and the LV2 plugin (lv2/) take them from here.

#include <cstdint>

// Vowel numbers 0 to 10: "Off", then the vowels of FormantFilterBank's table.
inline constexpr const char* vowelNames[] = {"Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"};
inline constexpr std::int16_t vowelOff = 0;
inline constexpr std::int16_t lastVowel = 10;
// The vowel a new instance of a plugin with control ports starts on, so that
// inserting it is heard at once: A.
inline constexpr std::int16_t defaultVowel = 1;
// The same names as one list, commas between them, as the module's Vowel pin offers it.
inline constexpr const char* vowelListText = "Off,A,AE,E,EE,ER,I,O,OO,U,UH";

// A Gain of at least this engages the filter, a smaller one (or not a number) bypasses it.
inline constexpr float gainThreshold = 0.1f;
// An output sample whose magnitude exceeds this is not quiet.
inline constexpr float quietThreshold = 0.0001f;
