#pragma once
// What the plugins' code and their Turtle description (make_turtle.cpp) must
// agree on: each plugin's URI (plugin/identifiers.h) and its ports, by index.

#include <cstdint>

#include "plugin/identifiers.h"

// The project's major version these URIs belong to: an incompatible release
// is another plugin, with a URI of its own.
inline constexpr int pluginMajorVersion = 1;

inline constexpr std::int32_t maxLv2Channels = 2;

// A plugin of the bundle and its ports by index: audio in and out for each
// channel, then the controls. The mono plugin keeps the indices and symbols
// it was first released with: its enabled port keeps the symbol "gain"; its
// glide port came after that release and is optional (a host may leave it
// unconnected). The stereo plugin has the same three controls, after its
// four audio ports.
struct Lv2Plugin {
  const PluginIdentity& identity; // its URI, name and channels
  std::uint32_t in[maxLv2Channels];
  std::uint32_t out[maxLv2Channels];
  std::uint32_t enabled;
  std::uint32_t vowel;
  std::uint32_t glide;
  std::uint32_t portCount;
};

inline constexpr Lv2Plugin lv2Mono = {monoPlugin, {0, 0}, {1, 1}, 2, 3, 4, 5};
inline constexpr Lv2Plugin lv2Stereo = {stereoPlugin, {0, 1}, {2, 3}, 4, 5, 6, 7};
// In the order of lv2_descriptor's indices.
inline constexpr const Lv2Plugin* lv2Plugins[] = {&lv2Mono, &lv2Stereo};
