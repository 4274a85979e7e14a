#pragma once
// The names by which hosts and saved sessions know the vowel filter's
// plugins, in every format. A session stores them: a plugin whose identifier
// changes is a plugin the session no longer finds, and automation whose
// parameter id changes drives nothing. So they never change; tests pin each
// one (tests/plugin/identifiers_test.cpp).
//
// One scheme under the maker's name, Teskar, with no domain: the LV2 URIs are
// URNs, the CLAP ids the same names dotted, and the VST3 class ids name-based
// UUIDs (version 5, in the URL namespace) of the LV2 URIs.

#include <cstdint>

struct PluginIdentity {
  const char* name;            // as a host lists it
  std::int32_t channelCount;   // in and out
  const char* lv2Uri;
  const char* clapId;
  std::uint32_t vst3ClassId[4]; // the UUID's 16 bytes as four big-endian words
};

inline constexpr PluginIdentity monoPlugin = {
    "Vowel Filter", 1, "urn:teskar:vowel-filter:mono", "teskar.vowel-filter.mono",
    {0xC8D11691u, 0x7C5E5D73u, 0x995ECEF5u, 0x8AE563ADu}};
inline constexpr PluginIdentity stereoPlugin = {
    "Vowel Filter Stereo", 2, "urn:teskar:vowel-filter:stereo", "teskar.vowel-filter.stereo",
    {0x35C1DE1Au, 0xC99859F4u, 0xBDCF5A97u, 0x77B2A30Fu}};
inline constexpr const PluginIdentity* pluginIdentities[] = {&monoPlugin, &stereoPlugin};

// The plugin's maker, as every format names it.
inline constexpr const char* pluginVendor = "Teskar";

// The parameters of the VST3 and CLAP plugins, by the ids automation refers
// to them with. (LV2 knows its controls by port symbol instead.)
enum ParameterId : std::uint32_t { vowelParameter = 0, glideParameter = 1, bypassParameter = 2 };
