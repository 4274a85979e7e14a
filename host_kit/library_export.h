#pragma once
// Finding a module library's exports, as a host does.

#include <windows.h>

// The export `name` (or an ordinal made with MAKEINTRESOURCEA) as a function
// of type F; null when the library lacks it.
template <typename F> F libraryExport(HMODULE library, const char* name) {
  // GetProcAddress returns a generic function address; void(*)() is the
  // conversion the compiler accepts between function types without a warning.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}
