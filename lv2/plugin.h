#pragma once
// What the plugin's code and its Turtle description (make_turtle.cpp) must
// agree on: the plugin's URI and its ports, by index.

#include <cstdint>

inline constexpr const char* pluginUri = "https://vowel-filter.example.org/lv2";

enum Port : std::uint32_t { inPort = 0, outPort = 1, gainPort = 2, vowelPort = 3 };
