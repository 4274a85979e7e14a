#include "plugin/parameter_text.h"

#include <cstdio>
#include <cstring>

#include "dsp/vowels.h"
#include "plugin/controls.h"

namespace {

// The characters of a text from `begin` up to `end`, without the spaces around them.
struct Span {
  const char* begin;
  const char* end;
};

bool isSpace(char c) { return c == ' ' || c == '\t'; }

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

Span trimmed(const char* text) {
  Span span = {text, text + std::strlen(text)};
  while (span.begin < span.end && isSpace(*span.begin)) ++span.begin;
  while (span.end > span.begin && isSpace(span.end[-1])) --span.end;
  return span;
}

bool sameWord(Span span, const char* word) {
  for (; span.begin < span.end && *word != '\0'; ++span.begin, ++word)
    if (lowerCase(*span.begin) != lowerCase(*word)) return false;
  return span.begin == span.end && *word == '\0';
}

// Powers of ten that a double holds exactly.
constexpr double exactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int lastExactPower = 22;
// Significant digits kept: any 15-digit number is exact in a double.
constexpr int keptDigits = 15;

// A decimal number: a sign or none, then digits with at most one point or
// comma among them. Its significant digits (the first 15) as a whole number,
// exact in a double, times or divided by an exact power of ten: one rounding
// for up to 22 decimals, so that the result is the double nearest the
// number typed, the same on every system.
std::optional<double> decimal(Span span) {
  bool negative = false;
  if (span.begin < span.end && (*span.begin == '-' || *span.begin == '+')) negative = *span.begin++ == '-';
  std::int64_t digits = 0;
  int kept = 0, exponent = 0; // the number is digits * 10^exponent
  bool anyDigit = false, separator = false;
  for (const char* c = span.begin; c < span.end; ++c) {
    if (*c == '.' || *c == ',') {
      if (separator) return std::nullopt;
      separator = true;
    } else if (*c >= '0' && *c <= '9') {
      anyDigit = true;
      if (kept < keptDigits && (kept > 0 || *c != '0')) {
        digits = digits * 10 + (*c - '0');
        ++kept;
        if (separator) --exponent;
      } else if (kept < keptDigits) {
        if (separator) --exponent; // a leading zero after the point
      } else if (!separator) {
        ++exponent; // a digit beyond those kept, before the point
      }
    } else {
      return std::nullopt;
    }
  }
  if (!anyDigit) return std::nullopt;
  double value = static_cast<double>(digits);
  for (; exponent > lastExactPower; exponent -= lastExactPower) value *= exactPowersOfTen[lastExactPower];
  for (; exponent < -lastExactPower; exponent += lastExactPower) value /= exactPowersOfTen[lastExactPower];
  value = exponent >= 0 ? value * exactPowersOfTen[exponent] : value / exactPowersOfTen[-exponent];
  return negative ? -value : value;
}

} // namespace

void vowelText(std::int16_t vowel, char* text, std::size_t size) {
  if (size == 0) return;
  const char* name = vowel >= vowelOff && vowel <= lastVowel ? vowelNames[vowel] : "";
  std::snprintf(text, size, "%s", name);
}

void glideText(double position, char* text, std::size_t size) {
  if (size == 0) return;
  // Hundredths of a millisecond, rounded half up: at most 100000.
  const auto hundredths = static_cast<long>(static_cast<double>(glideMilliseconds(position)) * 100.0 + 0.5);
  std::snprintf(text, size, "%ld.%02ld ms", hundredths / 100, hundredths % 100);
}

void bypassText(bool bypassed, char* text, std::size_t size) {
  if (size == 0) return;
  std::snprintf(text, size, "%s", bypassed ? "On" : "Off");
}

std::optional<std::int16_t> vowelFromText(const char* text) {
  const Span span = trimmed(text);
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel; ++vowel)
    if (sameWord(span, vowelNames[vowel])) return vowel;
  const std::optional<double> number = decimal(span);
  for (std::int16_t vowel = vowelOff; vowel <= lastVowel && number; ++vowel)
    if (*number == vowel) return vowel;
  return std::nullopt;
}

std::optional<double> glidePositionFromText(const char* text) {
  Span span = trimmed(text);
  if (span.end - span.begin >= 2 && sameWord({span.end - 2, span.end}, "ms")) {
    span.end -= 2;
    while (span.end > span.begin && isSpace(span.end[-1])) --span.end;
  }
  const std::optional<double> milliseconds = decimal(span);
  if (!milliseconds) return std::nullopt;
  return glidePosition(*milliseconds);
}

std::optional<bool> bypassFromText(const char* text) {
  const Span span = trimmed(text);
  if (sameWord(span, "on") || sameWord(span, "1")) return true;
  if (sameWord(span, "off") || sameWord(span, "0")) return false;
  return std::nullopt;
}
