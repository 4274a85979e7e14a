/*
 * Builds a partial file's name by replacing the last code points of the target's file name with
 * "~" and hex digits of the marker.
 */
#include "partial_file.h"

#include <algorithm>
#include <vector>

std::string partialFileName(const std::string& target, std::uint32_t unique) {
  const std::size_t nameStart = target.find_last_of("/\\:") + 1; // 0 when there is no folder
  std::vector<std::size_t> codePoints; // where each code point of the name starts
  for (std::size_t i = nameStart; i < target.size(); ++i)
    if ((static_cast<unsigned char>(target[i]) & 0xC0) != 0x80) codePoints.push_back(i);
  const std::size_t replaced = std::min<std::size_t>(7, codePoints.size());
  if (replaced == 0) return target;
  std::string name = target.substr(0, codePoints[codePoints.size() - replaced]) + "~";
  static const char digits[] = "0123456789abcdef";
  // Writes replaced - 1 digits, high first: with seven code points replaced, unique 0x12345678
  // gives "~345678".
  for (std::size_t i = replaced - 1; i-- > 0;) name += digits[unique >> (4 * i) & 0xF];
  return name;
}
