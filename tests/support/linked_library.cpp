// The vowel filter linked into the native test program.
#include "tests/support/library_under_test.h"

#include "host_kit/failure.h"

ModuleLibrary libraryUnderTest() { return {getModuleProperties, makeModule, {}}; }

ModuleLibrary openLibraryUnderTest(const std::string& path) {
  if (path != moduleUnderTest) throw HostFailure(Failure::LibraryNotLoaded, path + ": no such file");
  return libraryUnderTest();
}
