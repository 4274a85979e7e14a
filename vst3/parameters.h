#pragma once
// The vowel filter's controls as VST3 parameters, free of VST3's types: what
// a host lists for each, and the conversions between a normalized value (0 to
// 1, what automation and the audio thread carry) and a setting, a plain value
// or the text a host shows and a user types.
//
//   Vowel   a list of the vowels' names: stepCount 10, index =
//           min(10, floor(normalized * 11)), normalized = index / 10.
//   Glide   normalized is the control position (plugin/controls.h); plain
//           and text are milliseconds.
//   Bypass  VST3's bypass switch, Enabled turned round: stepCount 1, on from
//           0.5 up.
//
// The caller holds a DefaultFloatingPointMode: every function here computes.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "plugin/controls.h"
#include "plugin/identifiers.h"

struct ParameterDescription {
  ParameterId id;
  const char* title;
  const char* units;
  std::int32_t stepCount; // 0 continuous, 1 a switch, more a list
  bool isList;
  bool isBypass;
};

// In the order a host lists them.
inline constexpr ParameterDescription parameterDescriptions[] = {
    {vowelParameter, "Vowel", "", lastVowel, true, false},
    {glideParameter, "Glide", "ms", 0, false, false},
    {bypassParameter, "Bypass", "", 1, false, true},
};
inline constexpr std::int32_t parameterCount =
    static_cast<std::int32_t>(sizeof parameterDescriptions / sizeof parameterDescriptions[0]);

// The description of parameter `id`, or null for an id the plugin lacks.
const ParameterDescription* findParameter(std::uint32_t id);

// The normalized value of parameter `id` in `settings`.
double normalizedValue(const PluginSettings& settings, ParameterId id);
// `settings` with parameter `id` at `normalized` (clamped to 0..1; not a
// number counts as 0).
void setNormalized(PluginSettings& settings, ParameterId id, double normalized);

// A plain value (vowel index, milliseconds, 0 or 1) and back.
double plainValue(ParameterId id, double normalized);
double normalizedFromPlain(ParameterId id, double plain);

// The text a host shows for `normalized`, into `text` of `size` chars
// (plugin/parameter_text.h): the vowel's name, Glide's milliseconds with two
// decimals and without their unit (ParameterDescription::units), "On" or
// "Off".
void valueText(ParameterId id, double normalized, char* text, std::size_t size);
// The normalized value that `text` names, as a user types it
// (plugin/parameter_text.h); nothing for text that names no value.
std::optional<double> normalizedFromText(ParameterId id, const char* text);
