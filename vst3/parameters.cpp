#include "vst3/parameters.h"

#include <cmath>
#include <cstring>

#include "dsp/vowels.h"
#include "plugin/parameter_text.h"

namespace {

double clampNormalized(double normalized) {
  if (!(normalized > 0.0)) return 0.0;
  return normalized < 1.0 ? normalized : 1.0;
}

// VST3's convention for a parameter of `stepCount` steps: the step whose
// share of 0..1 holds `normalized`.
std::int32_t stepIndex(double normalized, std::int32_t stepCount) {
  const auto index = static_cast<std::int32_t>(clampNormalized(normalized) * (stepCount + 1));
  return index < stepCount ? index : stepCount;
}

} // namespace

const ParameterDescription* findParameter(std::uint32_t id) {
  for (const ParameterDescription& description : parameterDescriptions)
    if (description.id == id) return &description;
  return nullptr;
}

double normalizedValue(const PluginSettings& settings, ParameterId id) {
  switch (id) {
  case vowelParameter: return static_cast<double>(settings.vowel) / lastVowel;
  case glideParameter: return settings.glidePosition;
  case bypassParameter: return settings.enabled ? 0.0 : 1.0;
  }
  return 0.0;
}

void setNormalized(PluginSettings& settings, ParameterId id, double normalized) {
  switch (id) {
  case vowelParameter: settings.vowel = static_cast<std::int16_t>(stepIndex(normalized, lastVowel)); return;
  case glideParameter: settings.glidePosition = clampNormalized(normalized); return;
  case bypassParameter: settings.enabled = stepIndex(normalized, 1) == 0; return;
  }
}

double plainValue(ParameterId id, double normalized) {
  switch (id) {
  case vowelParameter: return stepIndex(normalized, lastVowel);
  case glideParameter: return glideMilliseconds(normalized);
  case bypassParameter: return stepIndex(normalized, 1);
  }
  return 0.0;
}

double normalizedFromPlain(ParameterId id, double plain) {
  switch (id) {
  case vowelParameter: {
    const double index = std::floor(plain + 0.5);
    if (!(index > 0.0)) return 0.0;
    return index < lastVowel ? index / lastVowel : 1.0;
  }
  case glideParameter: return glidePosition(plain);
  case bypassParameter: return plain >= 0.5 ? 1.0 : 0.0;
  }
  return 0.0;
}

void valueText(ParameterId id, double normalized, char* text, std::size_t size) {
  switch (id) {
  case vowelParameter: vowelText(static_cast<std::int16_t>(stepIndex(normalized, lastVowel)), text, size); return;
  case glideParameter: {
    // VST3 hosts show the parameter's units beside its value: the number alone.
    glideText(normalized, text, size);
    const std::size_t length = std::strlen(text);
    if (length >= 3 && std::strcmp(text + length - 3, " ms") == 0) text[length - 3] = '\0';
    return;
  }
  case bypassParameter: bypassText(stepIndex(normalized, 1) == 1, text, size); return;
  }
  if (size > 0) text[0] = '\0';
}

std::optional<double> normalizedFromText(ParameterId id, const char* text) {
  switch (id) {
  case vowelParameter:
    if (const std::optional<std::int16_t> vowel = vowelFromText(text)) return static_cast<double>(*vowel) / lastVowel;
    return std::nullopt;
  case glideParameter: return glidePositionFromText(text);
  case bypassParameter:
    if (const std::optional<bool> bypassed = bypassFromText(text)) return *bypassed ? 1.0 : 0.0;
    return std::nullopt;
  }
  return std::nullopt;
}
