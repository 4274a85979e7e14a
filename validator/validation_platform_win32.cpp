// What the validator needs from Windows: the loaded DLL's export and import
// tables, a count of the heap allocations it makes (its imports of the C
// runtime's allocation functions are redirected through counters), and child
// processes of modhost itself.
#include "validation_platform.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

namespace {

HMODULE handleOf(const ModuleLibrary& library) { return static_cast<HMODULE>(library.keepLoaded.get()); }

const IMAGE_NT_HEADERS32& headersOf(HMODULE image) {
  const auto* base = reinterpret_cast<const BYTE*>(image);
  return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

template <typename T> T* at(HMODULE image, DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(image) + rva);
}

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> inspectBinary(const ModuleLibrary& library) {
  std::vector<std::string> problems;
  HMODULE image = handleOf(library);
  const auto& directories = headersOf(image).OptionalHeader.DataDirectory;
  const auto& exportDirectory = directories[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (exportDirectory.VirtualAddress == 0) {
    problems.push_back("the DLL has no export table");
  } else {
    const auto* exports = at<const IMAGE_EXPORT_DIRECTORY>(image, exportDirectory.VirtualAddress);
    if (exports->NumberOfFunctions != 2 || exports->NumberOfNames != 2)
      problems.push_back("the DLL exports " + std::to_string(exports->NumberOfFunctions) + " functions, " +
                         std::to_string(exports->NumberOfNames) + " by name; a module library exports exactly two");
    const char* const expected[] = {"getModuleProperties", "makeModule"};
    for (int ordinal = 1; ordinal <= 2; ++ordinal) {
      FARPROC byName = GetProcAddress(image, expected[ordinal - 1]);
      FARPROC byOrdinal = GetProcAddress(image, MAKEINTRESOURCEA(ordinal));
      if (byName == nullptr || byName != byOrdinal)
        problems.push_back(std::string(expected[ordinal - 1]) + " is not export ordinal " + std::to_string(ordinal));
    }
  }
  const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll",
                                        "ntdll.dll",    "gdi32.dll",  "shell32.dll", "ole32.dll"};
  const auto& importDirectory = directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (importDirectory.VirtualAddress != 0)
    for (const auto* import = at<const IMAGE_IMPORT_DESCRIPTOR>(image, importDirectory.VirtualAddress);
         import->Name != 0; ++import) {
      const std::string name = lowercase(at<const char>(image, import->Name));
      if (system.count(name) == 0 && name.rfind("api-ms-win-", 0) != 0)
        problems.push_back("imports " + name + ", which is not a Windows system library");
    }
  return problems;
}

// ---- Allocation counting ------------------------------------------------

std::atomic<std::uint64_t> allocations{0};
void*(__cdecl* realMalloc)(size_t) = nullptr;
void*(__cdecl* realCalloc)(size_t, size_t) = nullptr;
void*(__cdecl* realRealloc)(void*, size_t) = nullptr;

void* __cdecl countingMalloc(size_t size) {
  ++allocations;
  return realMalloc(size);
}
void* __cdecl countingCalloc(size_t count, size_t size) {
  ++allocations;
  return realCalloc(count, size);
}
void* __cdecl countingRealloc(void* block, size_t size) {
  ++allocations;
  return realRealloc(block, size);
}

// Points the import `name` of `image`, from any library, at `replacement`;
// the address it had goes to `original`.
template <typename F> void redirectImport(HMODULE image, const char* name, F replacement, F& original) {
  const auto& directory = headersOf(image).OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(image, directory.VirtualAddress); import->Name != 0; ++import) {
    if (import->OriginalFirstThunk == 0) continue;
    auto* names = at<IMAGE_THUNK_DATA32>(image, import->OriginalFirstThunk);
    auto* addresses = at<IMAGE_THUNK_DATA32>(image, import->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
      const auto* byName = at<const IMAGE_IMPORT_BY_NAME>(image, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      const DWORD current = addresses->u1.Function;
      if (current == reinterpret_cast<DWORD>(replacement)) continue; // already counting
      DWORD protection;
      VirtualProtect(&addresses->u1.Function, sizeof(DWORD), PAGE_READWRITE, &protection);
      original = reinterpret_cast<F>(current);
      addresses->u1.Function = reinterpret_cast<DWORD>(replacement);
      VirtualProtect(&addresses->u1.Function, sizeof(DWORD), protection, &protection);
    }
  }
}

std::function<std::uint64_t()> countAllocations(const ModuleLibrary& library) {
  HMODULE image = handleOf(library);
  redirectImport(image, "malloc", &countingMalloc, realMalloc);
  redirectImport(image, "calloc", &countingCalloc, realCalloc);
  redirectImport(image, "realloc", &countingRealloc, realRealloc);
  return [] { return allocations.load(); };
}

// ---- Child processes ----------------------------------------------------

std::string quoted(const std::string& argument) {
  std::string text = "\"";
  for (char c : argument) text += c == '"' ? std::string("\\\"") : std::string(1, c);
  return text + "\"";
}

ChildRun runChild(const std::vector<std::string>& args, double timeoutSeconds) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string commandLine = quoted(program);
  for (const std::string& argument : args) commandLine += " " + quoted(argument);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  CreatePipe(&readEnd, &writeEnd, &inherit, 0);
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  ChildRun run;
  if (!CreateProcessA(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    run.ending = "could not be started (Windows error " + std::to_string(GetLastError()) + ")";
    return run;
  }
  CloseHandle(writeEnd);
  std::thread reader([&] {
    char bytes[4096];
    DWORD got;
    while (ReadFile(readEnd, bytes, sizeof bytes, &got, nullptr) && got > 0) run.output.append(bytes, got);
  });
  const bool timedOut = WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds * 1000)) == WAIT_TIMEOUT;
  if (timedOut) {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  reader.join();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  std::ostringstream ending;
  if (timedOut) ending << "timed out after " << timeoutSeconds << " s";
  else ending << "crashed (exit code 0x" << std::hex << code << ")";
  run.completed = !timedOut && code == 0;
  run.exitCode = static_cast<int>(code);
  run.ending = ending.str();
  return run;
}

LONG WINAPI endOnCrash(EXCEPTION_POINTERS* exception) {
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void prepareChild() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(endOnCrash);
}

} // namespace

ValidationPlatform windowsValidationPlatform() {
  ValidationPlatform platform;
  platform.countAllocations = countAllocations;
  platform.inspectBinary = inspectBinary;
  platform.runChild = runChild;
  platform.prepareChild = prepareChild;
  return platform;
}
