#pragma once
// Names as the host side matches and lists them. Pin names, list entries,
// test names, file extensions and time units match in any case; only ASCII
// letters have a case here, every other byte of a UTF-8 name matches as it is.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

inline std::string lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

inline bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "a, b, c", for a message that lists what there is.
inline std::string joined(const std::vector<std::string>& names) {
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : ", ") + name;
  return result;
}
