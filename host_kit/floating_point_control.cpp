/*
 * Reads and writes the calling thread's MXCSR and x87 control word, and turns a change between two
 * readings into text for a user. MXCSR's exception flags are masked out before anything is
 * compared or printed. Each changed field is named with its setting after the change, and the
 * MXCSR and x87 parts are joined with commas.
 */
#include "floating_point_control.h"

#include <cstdio>
#include <vector>

#include <xmmintrin.h>

namespace {

// `digits` is the minimum width, padded with zeros, so hex(0x3F, 2) gives "0x3F"; 16 characters
// hold "0x", eight hex digits and the terminator.
std::string hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Indexed by a two-bit rounding field; MXCSR and the x87 word share this list.
const char* const roundings[] = {"to nearest", "down", "up", "toward zero"};

// The changed fields of MXCSR, as "flush-to-zero on" and the like.
std::vector<std::string> mxcsrChanges(std::uint32_t before, std::uint32_t after) {
  std::vector<std::string> changes;
  const auto bit = [&](std::uint32_t mask, const char* name) {
    // Only a bit that differs is reported, by its state after the change.
    if ((before ^ after) & mask) changes.push_back(std::string(name) + ((after & mask) ? " on" : " off"));
  };
  bit(0x8000u, "flush-to-zero");
  bit(0x0040u, "denormals-are-zero");
  // Bits 13 and 14; for after = 0x7F80, (0x7F80 >> 13) & 3 is 3, so "rounding toward zero".
  if ((before ^ after) & 0x6000u) changes.push_back(std::string("rounding ") + roundings[(after >> 13) & 3]);
  // The six mask bits 7 to 12 are shifted down, so the default masks 0x1F80 print as 0x3F.
  if ((before ^ after) & 0x1F80u) changes.push_back("exception masks " + hex((after >> 7) & 0x3Fu, 2));
  return changes;
}

std::vector<std::string> x87Changes(std::uint16_t before, std::uint16_t after) {
  static const char* const precisions[] = {"24-bit", "reserved", "53-bit", "64-bit"};
  std::vector<std::string> changes;
  if ((before ^ after) & 0x0300u) changes.push_back(std::string("precision ") + precisions[(after >> 8) & 3]);
  if ((before ^ after) & 0x0C00u) changes.push_back(std::string("rounding ") + roundings[(after >> 10) & 3]);
  if ((before ^ after) & 0x003Fu) changes.push_back("exception masks " + hex(after & 0x3Fu, 2));
  return changes;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  // A separator goes only between parts, never before the first.
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

} // namespace

FloatingPointControl readFloatingPointControl() {
  std::uint16_t x87;
  __asm__ volatile("fnstcw %0" : "=m"(x87));
  return {_mm_getcsr(), x87};
}

void writeFloatingPointControl(const FloatingPointControl& control) {
  // MXCSR is written first, then the x87 word.
  _mm_setcsr(control.mxcsr);
  __asm__ volatile("fldcw %0" : : "m"(control.x87));
}

std::string describeControlChange(const FloatingPointControl& before, const FloatingPointControl& after) {
  std::string text;
  const std::uint32_t flags = FloatingPointControl::mxcsrFlags;
  // When only the flags differ there is no MXCSR part, and when nothing differs the result is
  // empty.
  if ((before.mxcsr ^ after.mxcsr) & ~flags)
    text = "MXCSR " + hex(before.mxcsr & ~flags, 4) + " -> " + hex(after.mxcsr & ~flags, 4) + " (" +
           joined(mxcsrChanges(before.mxcsr, after.mxcsr)) + ")";
  // The x87 word is compared whole; when only bits outside the three named fields changed, both
  // words are shown with no parenthesis.
  if (before.x87 != after.x87) {
    const std::vector<std::string> changes = x87Changes(before.x87, after.x87);
    text += (text.empty() ? "" : ", ") + std::string("x87 control word ") + hex(before.x87, 4) + " -> " +
            hex(after.x87, 4) + (changes.empty() ? "" : " (" + joined(changes) + ")");
  }
  return text;
}
