#pragma once
// The project's version as LV2's minor and micro versions. LV2 hosts hide a
// plugin whose minor version is 0 or odd, or whose micro version is odd, as
// a development version; a plugin's major version is its URI. So:
//
//   release MAJOR.MINOR.PATCH          minor 2 * MINOR + 2, micro 2 * PATCH
//   development MAJOR.MINOR.PATCH-dev  between the release before and that
//     release: PATCH > 0: minor 2 * MINOR + 2, micro 2 * PATCH - 1;
//     PATCH = 0:          minor 2 * MINOR + 1, micro 0.
//
// Every release has an even, non-zero minor and an even micro, each later
// release compares greater, and a development build lies between the two
// releases around it. MAJOR must be pluginMajorVersion: another major
// version is another plugin, with a URI of its own. VERSIONING.md, beside
// VERSION, says the same for whoever makes a release.

#include <optional>
#include <regex>
#include <string>

struct Lv2Version {
  int minor;
  int micro;
};

// The plugin's minor and micro versions for `version`; nothing when it is not
// MAJOR.MINOR.PATCH or MAJOR.MINOR.PATCH-dev with major `major`.
inline std::optional<Lv2Version> lv2Version(const std::string& version, int major) {
  static const std::regex form(R"(^(0|[1-9]\d{0,5})\.(0|[1-9]\d{0,5})\.(0|[1-9]\d{0,5})(-dev)?$)");
  std::smatch parts;
  if (!std::regex_match(version, parts, form) || std::stoi(parts[1]) != major) return std::nullopt;
  const int minor = std::stoi(parts[2]), patch = std::stoi(parts[3]);
  if (!parts[4].matched) return Lv2Version{2 * minor + 2, 2 * patch};
  return patch > 0 ? Lv2Version{2 * minor + 2, 2 * patch - 1} : Lv2Version{2 * minor + 1, 0};
}
