// Loading a module library on Windows, as a host does.
#include "module_library.h"

#include <windows.h>

#include "host_kit/failure.h"
#include "host_kit/library_export.h"

namespace {

std::string windowsMessage(DWORD error) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 ? std::string(text, length) : std::string();
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message + (message.empty() ? "" : ", ") + "Windows error " + std::to_string(error);
}

} // namespace

ModuleLibrary openModuleLibrary(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw HostFailure(Failure::LibraryNotLoaded, path + ": no such file");
  char fullPath[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, fullPath, nullptr);
  if (length == 0 || length >= MAX_PATH)
    throw HostFailure(Failure::LibraryNotLoaded, path + ": the path is too long");

  // No error dialog for a DLL that cannot be loaded: the message below says it.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE handle = LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    const DWORD error = GetLastError();
    if (error == ERROR_BAD_EXE_FORMAT)
      throw HostFailure(Failure::LibraryNotLoaded, path + ": not a 32-bit Windows DLL");
    throw HostFailure(Failure::LibraryNotLoaded, path + ": cannot be loaded (" + windowsMessage(error) + ")");
  }
  ModuleLibrary library;
  library.keepLoaded = std::shared_ptr<void>(handle, [](void* loaded) {
    FreeLibrary(static_cast<HMODULE>(loaded));
  });
  library.getProperties = libraryExport<GetModulePropertiesFunction>(handle, "getModuleProperties");
  library.make = libraryExport<MakeModuleFunction>(handle, "makeModule");
  if (library.getProperties == nullptr || library.make == nullptr)
    throw HostFailure(Failure::NotAModule,
                      path + ": not a module library (it does not export getModuleProperties and makeModule)");
  return library;
}
