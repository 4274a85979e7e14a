// What the validator needs from Windows: the loaded DLL's export and import
// tables, counts of the memory allocations and of the calls that can block
// that it makes (its imports of such functions are redirected through
// counters), and child processes of the running program.
#include "validation_platform.h"

#include <windows.h>

#include <malloc.h>
#include <objbase.h>
#include <oleauto.h>
#include <winternl.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <sstream>
#include <thread>

#include "host_kit/library_export.h"
#include "host_kit/names.h"

namespace {

HMODULE handleOf(const ModuleLibrary& library) { return static_cast<HMODULE>(library.keepLoaded.get()); }

const IMAGE_NT_HEADERS32& headersOf(HMODULE image) {
  const auto* base = reinterpret_cast<const BYTE*>(image);
  return *reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

template <typename T> T* at(HMODULE image, DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(image) + rva);
}

// The libraries `image` imports from: those its import table names, which
// the system loads with it, and those its delay-load table names, which the
// module's first call into each loads.
struct ImportedLibrary {
  const char* name;
  bool delayLoaded;
  IMAGE_THUNK_DATA32* names;     // the functions' names, by slot; null when the table gives none
  IMAGE_THUNK_DATA32* addresses; // the slots the module's calls go through
};

std::vector<ImportedLibrary> importedLibraries(HMODULE image) {
  std::vector<ImportedLibrary> libraries;
  const auto& directories = headersOf(image).OptionalHeader.DataDirectory;
  if (const DWORD table = directories[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress)
    for (auto* import = at<IMAGE_IMPORT_DESCRIPTOR>(image, table); import->Name != 0; ++import)
      libraries.push_back({at<const char>(image, import->Name), false,
                           import->OriginalFirstThunk != 0 ? at<IMAGE_THUNK_DATA32>(image, import->OriginalFirstThunk)
                                                           : nullptr,
                           at<IMAGE_THUNK_DATA32>(image, import->FirstThunk)});
  if (const DWORD table = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress)
    for (auto* delay = at<IMAGE_DELAYLOAD_DESCRIPTOR>(image, table); delay->DllNameRVA != 0; ++delay) {
      // Linkers before 2002 wrote addresses (relocated with the image) where
      // later ones write RVAs; their name tables are not read here.
      const bool rvas = delay->Attributes.RvaBased;
      const DWORD base = rvas ? 0 : reinterpret_cast<DWORD>(image);
      libraries.push_back({at<const char>(image, delay->DllNameRVA - base), true,
                           rvas && delay->ImportNameTableRVA != 0
                               ? at<IMAGE_THUNK_DATA32>(image, delay->ImportNameTableRVA)
                               : nullptr,
                           at<IMAGE_THUNK_DATA32>(image, delay->ImportAddressTableRVA - base)});
    }
  return libraries;
}

// Whether every Windows since Windows 7 SP1 has the system library `name`
// (lowercase): its core, user interface, COM, networking, multimedia and
// graphics libraries, the C runtime that ships with it, and the API sets that
// resolve to them. A compiler's runtime (libstdc++-6.dll, libgcc_s_dw2-1.dll,
// vcruntime140.dll, msvcp140.dll) is not among them, nor is the Universal C
// Runtime (universalCRuntime).
bool shipsWithWindows(const std::string& name) {
  static const std::set<std::string> libraries = {
      "advapi32.dll", "avrt.dll",     "bcrypt.dll",   "cfgmgr32.dll", "comctl32.dll", "comdlg32.dll",
      "crypt32.dll",  "d2d1.dll",     "d3d9.dll",     "d3d11.dll",    "dbghelp.dll",  "ddraw.dll",
      "dinput8.dll",  "dnsapi.dll",   "dsound.dll",   "dwmapi.dll",   "dwrite.dll",   "dxgi.dll",
      "gdi32.dll",    "gdiplus.dll",  "glu32.dll",    "hid.dll",      "imm32.dll",    "iphlpapi.dll",
      "kernel32.dll", "ksuser.dll",   "mpr.dll",      "msacm32.dll",  "msimg32.dll",  "msvcrt.dll",
      "mswsock.dll",  "netapi32.dll", "ntdll.dll",    "ole32.dll",    "oleacc.dll",   "oleaut32.dll",
      "opengl32.dll", "powrprof.dll", "psapi.dll",    "rpcrt4.dll",   "secur32.dll",  "setupapi.dll",
      "shell32.dll",  "shlwapi.dll",  "urlmon.dll",   "user32.dll",   "userenv.dll",  "usp10.dll",
      "uxtheme.dll",  "version.dll",  "winhttp.dll",  "wininet.dll",  "winmm.dll",    "winspool.drv",
      "wintrust.dll", "ws2_32.dll",   "wsock32.dll",  "wtsapi32.dll",
  };
  return libraries.count(name) > 0 || name.rfind("api-ms-win-", 0) == 0 || name.rfind("ext-ms-win-", 0) == 0;
}

// The Universal C Runtime (`name` lowercase): part of Windows since Windows
// 10; Windows 7 and 8.1 have it only once an update (KB2999226) or a
// program's installer has put it there.
bool universalCRuntime(const std::string& name) {
  return name == "ucrtbase.dll" || name.rfind("api-ms-win-crt-", 0) == 0;
}

BinaryFindings inspectBinary(const ModuleLibrary& library) {
  BinaryFindings findings;
  std::vector<std::string>& problems = findings.problems;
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
  for (const ImportedLibrary& imported : importedLibraries(image)) {
    const std::string name = lowercase(imported.name);
    const std::string imports = (imported.delayLoaded ? "delay-loads " : "imports ") + name;
    if (universalCRuntime(name))
      findings.warnings.push_back(imports + ", the Universal C Runtime: part of Windows since 10; Windows 7 and 8.1 "
                                            "have it only once an update (KB2999226) or an installer put it there");
    else if (!shipsWithWindows(name))
      problems.push_back(imports + ", which does not ship with Windows: a user's machine may not have it");
    if (imported.names == nullptr)
      findings.warnings.push_back(std::string(imported.delayLoaded ? "the delay-loaded" : "the") + " imports from " +
                                  name + " carry no name table: allocations and blocking calls through them "
                                         "cannot be counted");
  }
  return findings;
}

// ---- Counting calls -----------------------------------------------------

// Calls the module made, through its imports, of functions that allocate
// memory and of functions that can block the calling thread.
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> blockingCalls{0};

// A stand-in for the imported `function`: counts the call in `counter`, then
// calls what the import named before (real_<function>). Its signature must be
// the function's own, calling convention included.
#define COUNTED(counter, function, convention, result, parameters, arguments)                  \
  decltype(&::function) real_##function = nullptr;                                              \
  result convention counted_##function parameters {                                             \
    ++counter;                                                                                  \
    return real_##function arguments;                                                           \
  }                                                                                             \
  static_assert(sizeof(real_##function = &counted_##function) > 0, #function); /* same type */

COUNTED(allocations, malloc, __cdecl, void*, (size_t size), (size))
COUNTED(allocations, calloc, __cdecl, void*, (size_t count, size_t size), (count, size))
COUNTED(allocations, realloc, __cdecl, void*, (void* block, size_t size), (block, size))
COUNTED(allocations, _recalloc, __cdecl, void*, (void* block, size_t count, size_t size), (block, count, size))
COUNTED(allocations, _expand, __cdecl, void*, (void* block, size_t size), (block, size))
COUNTED(allocations, _strdup, __cdecl, char*, (const char* text), (text))
COUNTED(allocations, _wcsdup, __cdecl, wchar_t*, (const wchar_t* text), (text))
COUNTED(allocations, _aligned_malloc, __cdecl, void*, (size_t size, size_t alignment), (size, alignment))
COUNTED(allocations, _aligned_realloc, __cdecl, void*, (void* block, size_t size, size_t alignment),
        (block, size, alignment))
COUNTED(allocations, _aligned_recalloc, __cdecl, void*, (void* block, size_t count, size_t size, size_t alignment),
        (block, count, size, alignment))
COUNTED(allocations, _aligned_offset_malloc, __cdecl, void*, (size_t size, size_t alignment, size_t offset),
        (size, alignment, offset))
COUNTED(allocations, _aligned_offset_realloc, __cdecl, void*,
        (void* block, size_t size, size_t alignment, size_t offset), (block, size, alignment, offset))
COUNTED(allocations, _aligned_offset_recalloc, __cdecl, void*,
        (void* block, size_t count, size_t size, size_t alignment, size_t offset),
        (block, count, size, alignment, offset))
COUNTED(allocations, HeapAlloc, WINAPI, LPVOID, (HANDLE heap, DWORD flags, SIZE_T size), (heap, flags, size))
COUNTED(allocations, HeapReAlloc, WINAPI, LPVOID, (HANDLE heap, DWORD flags, LPVOID block, SIZE_T size),
        (heap, flags, block, size))
COUNTED(allocations, RtlAllocateHeap, NTAPI, PVOID, (PVOID heap, ULONG flags, SIZE_T size), (heap, flags, size))
COUNTED(allocations, VirtualAlloc, WINAPI, LPVOID, (LPVOID address, SIZE_T size, DWORD type, DWORD protection),
        (address, size, type, protection))
COUNTED(allocations, LocalAlloc, WINAPI, HLOCAL, (UINT flags, SIZE_T size), (flags, size))
COUNTED(allocations, LocalReAlloc, WINAPI, HLOCAL, (HLOCAL block, SIZE_T size, UINT flags), (block, size, flags))
COUNTED(allocations, GlobalAlloc, WINAPI, HGLOBAL, (UINT flags, SIZE_T size), (flags, size))
COUNTED(allocations, GlobalReAlloc, WINAPI, HGLOBAL, (HGLOBAL block, SIZE_T size, UINT flags), (block, size, flags))
COUNTED(allocations, CoTaskMemAlloc, WINAPI, LPVOID, (SIZE_T size), (size))
COUNTED(allocations, CoTaskMemRealloc, WINAPI, LPVOID, (LPVOID block, SIZE_T size), (block, size))
COUNTED(allocations, SysAllocString, WINAPI, BSTR, (const OLECHAR* text), (text))
COUNTED(allocations, SysAllocStringLen, WINAPI, BSTR, (const OLECHAR* text, UINT length), (text, length))
COUNTED(allocations, SysAllocStringByteLen, WINAPI, BSTR, (LPCSTR text, UINT length), (text, length))
COUNTED(allocations, SysReAllocString, WINAPI, INT, (BSTR* string, const OLECHAR* text), (string, text))
COUNTED(allocations, SysReAllocStringLen, WINAPI, INT, (BSTR* string, const OLECHAR* text, UINT length),
        (string, text, length))

COUNTED(blockingCalls, EnterCriticalSection, WINAPI, void, (LPCRITICAL_SECTION section), (section))
COUNTED(blockingCalls, AcquireSRWLockExclusive, WINAPI, void, (PSRWLOCK lock), (lock))
COUNTED(blockingCalls, AcquireSRWLockShared, WINAPI, void, (PSRWLOCK lock), (lock))
COUNTED(blockingCalls, WaitForSingleObject, WINAPI, DWORD, (HANDLE handle, DWORD milliseconds),
        (handle, milliseconds))
COUNTED(blockingCalls, WaitForSingleObjectEx, WINAPI, DWORD, (HANDLE handle, DWORD milliseconds, BOOL alertable),
        (handle, milliseconds, alertable))
COUNTED(blockingCalls, WaitForMultipleObjects, WINAPI, DWORD,
        (DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds), (count, handles, all, milliseconds))
COUNTED(blockingCalls, WaitForMultipleObjectsEx, WINAPI, DWORD,
        (DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds, BOOL alertable),
        (count, handles, all, milliseconds, alertable))
COUNTED(blockingCalls, SleepConditionVariableCS, WINAPI, BOOL,
        (PCONDITION_VARIABLE condition, PCRITICAL_SECTION section, DWORD milliseconds),
        (condition, section, milliseconds))
COUNTED(blockingCalls, SleepConditionVariableSRW, WINAPI, BOOL,
        (PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds, ULONG flags),
        (condition, lock, milliseconds, flags))
COUNTED(blockingCalls, Sleep, WINAPI, void, (DWORD milliseconds), (milliseconds))
COUNTED(blockingCalls, SleepEx, WINAPI, DWORD, (DWORD milliseconds, BOOL alertable), (milliseconds, alertable))

#undef COUNTED

// Points the import `name` of `image`, from any library and delay-loaded or
// not, at `replacement`; the function it called goes to `original`. A
// delay-loaded function is loaded here, as the module's first call would.
template <typename F> void redirectImport(HMODULE image, const char* name, F replacement, F& original) {
  for (const ImportedLibrary& library : importedLibraries(image)) {
    if (library.names == nullptr) continue; // inspectBinary warns of it
    IMAGE_THUNK_DATA32* addresses = library.addresses;
    for (const IMAGE_THUNK_DATA32* names = library.names; names->u1.AddressOfData != 0; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) continue;
      const auto* byName = at<const IMAGE_IMPORT_BY_NAME>(image, names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      const DWORD current = addresses->u1.Function;
      if (current == reinterpret_cast<DWORD>(replacement)) continue; // already counting
      F function = reinterpret_cast<F>(current);
      if (library.delayLoaded) {
        HMODULE loaded = LoadLibraryA(library.name);
        function = loaded != nullptr ? libraryExport<F>(loaded, name) : nullptr;
      }
      if (function == nullptr) continue; // not to be had: the module's own call fails as well
      DWORD protection;
      VirtualProtect(&addresses->u1.Function, sizeof(DWORD), PAGE_READWRITE, &protection);
      original = function;
      addresses->u1.Function = reinterpret_cast<DWORD>(replacement);
      VirtualProtect(&addresses->u1.Function, sizeof(DWORD), protection, &protection);
    }
  }
}

#define REDIRECT(image, function) redirectImport(image, #function, &counted_##function, real_##function)

std::function<std::uint64_t()> countAllocations(const ModuleLibrary& library) {
  HMODULE image = handleOf(library);
  REDIRECT(image, malloc);
  REDIRECT(image, calloc);
  REDIRECT(image, realloc);
  REDIRECT(image, _recalloc);
  REDIRECT(image, _expand);
  REDIRECT(image, _strdup);
  REDIRECT(image, _wcsdup);
  REDIRECT(image, _aligned_malloc);
  REDIRECT(image, _aligned_realloc);
  REDIRECT(image, _aligned_recalloc);
  REDIRECT(image, _aligned_offset_malloc);
  REDIRECT(image, _aligned_offset_realloc);
  REDIRECT(image, _aligned_offset_recalloc);
  REDIRECT(image, HeapAlloc);
  REDIRECT(image, HeapReAlloc);
  REDIRECT(image, RtlAllocateHeap);
  REDIRECT(image, VirtualAlloc);
  REDIRECT(image, LocalAlloc);
  REDIRECT(image, LocalReAlloc);
  REDIRECT(image, GlobalAlloc);
  REDIRECT(image, GlobalReAlloc);
  REDIRECT(image, CoTaskMemAlloc);
  REDIRECT(image, CoTaskMemRealloc);
  REDIRECT(image, SysAllocString);
  REDIRECT(image, SysAllocStringLen);
  REDIRECT(image, SysAllocStringByteLen);
  REDIRECT(image, SysReAllocString);
  REDIRECT(image, SysReAllocStringLen);
  return [] { return allocations.load(); };
}

std::function<std::uint64_t()> countBlockingCalls(const ModuleLibrary& library) {
  HMODULE image = handleOf(library);
  REDIRECT(image, EnterCriticalSection);
  REDIRECT(image, AcquireSRWLockExclusive);
  REDIRECT(image, AcquireSRWLockShared);
  REDIRECT(image, WaitForSingleObject);
  REDIRECT(image, WaitForSingleObjectEx);
  REDIRECT(image, WaitForMultipleObjects);
  REDIRECT(image, WaitForMultipleObjectsEx);
  REDIRECT(image, SleepConditionVariableCS);
  REDIRECT(image, SleepConditionVariableSRW);
  REDIRECT(image, Sleep);
  REDIRECT(image, SleepEx);
  return [] { return blockingCalls.load(); };
}

#undef REDIRECT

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
  // When the child last completed a line: the time it may go without one
  // counts from there.
  using Clock = std::chrono::steady_clock;
  std::atomic<Clock::rep> lastLine{Clock::now().time_since_epoch().count()};
  std::thread reader([&] {
    char bytes[4096];
    DWORD got;
    while (ReadFile(readEnd, bytes, sizeof bytes, &got, nullptr) && got > 0) {
      run.output.append(bytes, got);
      if (std::memchr(bytes, '\n', got) != nullptr) lastLine = Clock::now().time_since_epoch().count();
    }
  });
  bool timedOut = false;
  for (;;) {
    const double silent =
        std::chrono::duration<double>(Clock::now().time_since_epoch() - Clock::duration(lastLine.load())).count();
    if (silent >= timeoutSeconds) {
      timedOut = true;
      break;
    }
    const auto wait = static_cast<DWORD>((timeoutSeconds - silent) * 1000) + 1;
    if (WaitForSingleObject(process.hProcess, wait) == WAIT_OBJECT_0) break;
  }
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
  platform.countBlockingCalls = countBlockingCalls;
  platform.inspectBinary = inspectBinary;
  platform.runChild = runChild;
  platform.prepareChild = prepareChild;
  return platform;
}
