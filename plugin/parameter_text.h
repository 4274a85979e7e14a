#pragma once
// The parameters' values as text, as the VST3 and CLAP plugins show them to
// a host and read back what a user types in: the same text on every system,
// in every locale. Callers hold a DefaultFloatingPointMode, so that a glide
// typed in gives the same position whatever mode the host's thread is in.

#include <cstddef>
#include <cstdint>
#include <optional>

// Each writes at most `size` bytes into `text`, its terminating NUL
// included, cutting the text short where it does not fit; nothing for a
// size of 0.

// The vowel's name: Off, A, AE ... UH.
void vowelText(std::int16_t vowel, char* text, std::size_t size);
// Glide's milliseconds at `position` (glideMilliseconds), to two decimals:
// "12.35 ms".
void glideText(double position, char* text, std::size_t size);
// "On" (bypassed) or "Off".
void bypassText(bool bypassed, char* text, std::size_t size);

// What a user typed, or nothing when it is none of the control's values.
// Spaces around it do not count; names in any case.
// A vowel's name, or its number (0 to lastVowel).
std::optional<std::int16_t> vowelFromText(const char* text);
// Milliseconds, as a decimal number with a point or a comma, "ms" after it
// or not: "30", "12.5 ms", "12,5ms". The position that gives them
// (glidePosition): 0 at or below 0, 1 at or above longestGlide.
std::optional<double> glidePositionFromText(const char* text);
// "On" or "1" (bypassed), "Off" or "0".
std::optional<bool> bypassFromText(const char* text);
