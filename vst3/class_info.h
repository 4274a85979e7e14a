#pragma once
// What the VST3 factory says of each class beyond its identity
// (plugin/identifiers.h), and what the bundle's moduleinfo.json repeats of it
// (make_moduleinfo.cpp), so that a host that reads the file without loading
// the library sees what loading it would show.

#include <cstdint>

inline constexpr const char* audioEffectCategory = "Audio Module Class";
// Several, '|' between them.
inline constexpr const char* classSubcategories = "Fx|Filter";
// The version of the interfaces the classes implement: 3.7 brought
// IProcessContextRequirements.
inline constexpr const char* classSdkVersion = "VST 3.7.0";
inline constexpr std::int32_t manyInstances = 0x7FFFFFFF;
// No class flags: a single component cannot be distributed.
inline constexpr std::uint32_t classFlags = 0;
// The factory's flags: strings in UTF-16.
inline constexpr std::int32_t unicodeFactory = 0x10;
