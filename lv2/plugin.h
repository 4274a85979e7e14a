#pragma once
// What the plugin's code and its Turtle description (make_turtle.cpp) must
// agree on: the plugin's URI and its ports, by index.

#include <cstdint>

inline constexpr const char* pluginUri = "https://vowel-filter.example.org/lv2";
// The project's major version this URI belongs to: an incompatible release
// is another plugin, with a URI of its own.
inline constexpr int pluginMajorVersion = 1;

// The enabled port keeps the symbol "gain" it was released with. The glide
// port came after the release and is optional: a host may leave it
// unconnected.
enum Port : std::uint32_t { inPort = 0, outPort = 1, enabledPort = 2, vowelPort = 3, glidePort = 4 };
