#pragma once
// The vowel filter as the host tests meet it: linked into the test program in
// a native build; vowel_filter.dll, loaded as modhost loads it, on Windows.
// The tests that use it run the same in both builds, against the same tables.

#include <string>

#include "host_kit/module_library.h"

constexpr const char* moduleUnderTest = "vowel_filter.dll";

ModuleLibrary libraryUnderTest();
// moduleUnderTest opens libraryUnderTest(); any other path fails as modhost's
// loader fails for a missing file.
ModuleLibrary openLibraryUnderTest(const std::string& path);
