#include "vst3/parameters.h"

#include <cmath>

#include "dsp/vowels.h"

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

bool sameLetters(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char lowerA = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char lowerB = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (lowerA != lowerB) return false;
  }
  return *a == *b;
}

// `from` into `text` of `size` chars, cut short to fit, always terminated.
void copyText(const char* from, char* text, std::size_t size) {
  std::size_t at = 0;
  for (; at + 1 < size && from[at] != '\0'; ++at) text[at] = from[at];
  if (size > 0) text[at] = '\0';
}

const char* skipSpaces(const char* text) {
  while (*text == ' ') ++text;
  return text;
}

// A decimal number without sign or exponent, "12.5" or "12,5", then "ms" or
// nothing, spaces around. Its first 19 significant digits over a power of ten,
// one division: the nearest double to numbers of up to 15 digits, whatever the
// host's locale (strtod would read the decimal mark of the host's).
std::optional<double> parseMilliseconds(const char* text) {
  text = skipSpaces(text);
  std::uint64_t digits = 0;
  int significant = 0, fractionDigits = 0, droppedIntegerDigits = 0;
  bool anyDigit = false, inFraction = false;
  for (;; ++text) {
    if (*text >= '0' && *text <= '9') {
      anyDigit = true;
      if (significant < 19) {
        digits = digits * 10 + static_cast<std::uint64_t>(*text - '0');
        significant += digits != 0;
        fractionDigits += inFraction;
      } else if (!inFraction) {
        ++droppedIntegerDigits;
      }
    } else if ((*text == '.' || *text == ',') && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  text = skipSpaces(text);
  if ((text[0] == 'm' || text[0] == 'M') && (text[1] == 's' || text[1] == 'S')) text += 2;
  if (!anyDigit || *skipSpaces(text) != '\0') return std::nullopt;
  if (droppedIntegerDigits > 0) return longestGlide * 10.0; // beyond any glide
  double value = static_cast<double>(digits);
  for (; fractionDigits > 22; fractionDigits -= 22) value /= 1e22;
  static constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return value / powersOfTen[fractionDigits];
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
  case vowelParameter: copyText(vowelNames[stepIndex(normalized, lastVowel)], text, size); return;
  case glideParameter: {
    // Counted in hundredths, as integers: no locale's decimal mark.
    auto hundredths = static_cast<std::int64_t>(std::floor(glideMilliseconds(normalized) * 100.0 + 0.5));
    char digits[24];
    char* first = digits + sizeof digits;
    *--first = '\0';
    for (int place = 0; place < 3 || hundredths > 0; ++place, hundredths /= 10) {
      if (place == 2) *--first = '.';
      *--first = static_cast<char>('0' + hundredths % 10);
    }
    copyText(first, text, size);
    return;
  }
  case bypassParameter: copyText(stepIndex(normalized, 1) == 0 ? "Off" : "On", text, size); return;
  }
  copyText("", text, size);
}

std::optional<double> normalizedFromText(ParameterId id, const char* text) {
  switch (id) {
  case vowelParameter:
    for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel)
      if (sameLetters(skipSpaces(text), vowelNames[vowel])) return static_cast<double>(vowel) / lastVowel;
    return std::nullopt;
  case glideParameter:
    if (const std::optional<double> milliseconds = parseMilliseconds(text)) return glidePosition(*milliseconds);
    return std::nullopt;
  case bypassParameter:
    if (sameLetters(text, "On") || sameLetters(text, "1")) return 1.0;
    if (sameLetters(text, "Off") || sameLetters(text, "0")) return 0.0;
    return std::nullopt;
  }
  return std::nullopt;
}
