// vowel_filter.dll, loaded from beside the test program as modhost loads it.
#include "tests/support/library_under_test.h"

#include "host_kit/module_library.h"

ModuleLibrary libraryUnderTest() {
  static const ModuleLibrary library = openModuleLibrary(moduleUnderTest);
  return library;
}

ModuleLibrary openLibraryUnderTest(const std::string& path) { return openModuleLibrary(path); }
