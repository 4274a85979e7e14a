#pragma once
// What the host needs from the operating system; implemented for Windows in
// platform_win32.cpp, the host's only Windows-specific file.

#include <string>

#include "host/module_library.h"

// Loads the DLL at `path` (a file path, never a search through the system's
// folders) and finds its two exports. HostFailure(LibraryNotLoaded) when the
// file is missing or is no DLL this process can load, HostFailure(NotAModule)
// when it lacks either export. The library stays loaded while the result, or
// any copy of it, lives.
ModuleLibrary openModuleLibrary(const std::string& path);

// Switches standard input and output to binary, so that WAV bytes pass unchanged.
void useBinaryStandardStreams();

bool standardErrorIsTerminal();
