// vowel_filter.dll, loaded from beside the test program as modhost loads it.
#include "tests/host/library_under_test.h"

#include "host/platform.h"

ModuleLibrary libraryUnderTest() {
  static const ModuleLibrary library = openModuleLibrary(moduleUnderTest);
  return library;
}

ModuleLibrary openLibraryUnderTest(const std::string& path) { return openModuleLibrary(path); }
