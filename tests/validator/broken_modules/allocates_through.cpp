// Allocates in every processing call through the allocator its list pin
// Allocator names, each imported as modules import it: the C runtime's from
// msvcrt.dll, _recalloc, which msvcrt.dll lacks, from ucrtbase.dll
// (ucrtbase_allocators.def), the aligned ones msvcrt.dll lacks from
// aligned_recalloc.dll, the heap, virtual, local, global and COM ones, and
// the BSTR ones, with SysAllocString delay-loaded. It also delay-loads vendor_runtime.dll, which
// does not ship with Windows (it never calls it). What an allocator needs
// before the call (a block to grow) is made when the pin changes, outside
// processing, so that each call is that allocator's alone.
#include <windows.h>

#include <malloc.h>
#include <objbase.h>
#include <oleauto.h>
#include <winternl.h>

#include <cstdlib>
#include <iterator>
#include <new>
#include <string>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

// From ucrtbase.dll, under names of their own beside msvcrt.dll's (ucrtbase_allocators.def).
extern "C" {
void* __cdecl ucrt_recalloc(void* block, size_t count, size_t size);
void __cdecl ucrt_free(void* block);
}

// ---- The delay-load table --------------------------------------------------
// What a linker writes for delay-loaded imports, written out here (GNU ld
// writes a table the system cannot find): a descriptor for each library, in
// section .didat, whose address pe_tables.py puts in the image's delay-load
// directory. Each slot starts at a stub that loads the library and the
// function, puts the function in the slot and calls it, as the delay-load
// helper does.

extern "C" {
BSTR WINAPI loadSysAllocString(const OLECHAR* text);
void WINAPI loadSysFreeString(BSTR text);
int __cdecl loadVendorStart();
extern decltype(&SysAllocString) delayedSysAllocString;
extern decltype(&SysFreeString) delayedSysFreeString;
}

asm(R"(
  .section .didat,"dr"
  .p2align 2
  .long 1
  .rva oleaut32Name, oleaut32Handle, _delayedSysAllocString, oleaut32Names
  .long 0, 0, 0
  .long 1
  .rva vendorName, vendorHandle, vendorSlots, vendorNames
  .long 0, 0, 0
  .long 0, 0, 0, 0, 0, 0, 0, 0
oleaut32Names:
  .rva sysAllocStringName, sysFreeStringName
  .long 0
vendorNames:
  .rva vendorStartName
  .long 0
  .p2align 1
sysAllocStringName: .short 0
  .asciz "SysAllocString"
  .p2align 1
sysFreeStringName: .short 0
  .asciz "SysFreeString"
  .p2align 1
vendorStartName: .short 0
  .asciz "vendorStart"
oleaut32Name: .asciz "oleaut32.dll"
vendorName: .asciz "vendor_runtime.dll"

  .data
  .p2align 2
  .globl _delayedSysAllocString, _delayedSysFreeString
_delayedSysAllocString: .long _loadSysAllocString@4
_delayedSysFreeString: .long _loadSysFreeString@4
  .long 0
vendorSlots: .long _loadVendorStart
  .long 0
oleaut32Handle: .long 0
vendorHandle: .long 0
)");

namespace {

template <typename F> void loadDelayed(F& slot, const char* name) {
  slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryA("oleaut32.dll"), name)));
}

} // namespace

extern "C" BSTR WINAPI loadSysAllocString(const OLECHAR* text) {
  loadDelayed(delayedSysAllocString, "SysAllocString");
  return delayedSysAllocString(text);
}

extern "C" void WINAPI loadSysFreeString(BSTR text) {
  loadDelayed(delayedSysFreeString, "SysFreeString");
  delayedSysFreeString(text);
}

extern "C" int __cdecl loadVendorStart() { return 0; }

// ---- The module ------------------------------------------------------------

// Each allocator: what it needs made before the call, and the call.
struct Allocator {
  const char* name;
  void (*prepare)(void*& block);
  void (*allocate)(void*& block);
};

void nothing(void*&) {}

// What the C runtime's allocators made, kept in memory: the compiler drops a
// malloc that nothing reads.
void* volatile made = nullptr;

const Allocator allocators[] = {
    {"malloc", nothing, [](void*&) { made = std::malloc(16), std::free(made); }},
    {"calloc", nothing, [](void*&) { made = std::calloc(4, 4), std::free(made); }},
    {"realloc", nothing, [](void*&) { made = std::realloc(nullptr, 16), std::free(made); }},
    {"_strdup", nothing, [](void*&) { made = _strdup("text"), std::free(made); }},
    {"_wcsdup", nothing, [](void*&) { made = _wcsdup(L"text"), std::free(made); }},
    {"_recalloc", nothing, [](void*&) { made = ucrt_recalloc(nullptr, 4, 4), ucrt_free(made); }},
    {"_expand", [](void*& block) { block = std::malloc(16); }, [](void*& block) { _expand(block, 8); }},
    {"_aligned_malloc", nothing, [](void*&) { _aligned_free(_aligned_malloc(16, 16)); }},
    {"_aligned_realloc", nothing, [](void*&) { _aligned_free(_aligned_realloc(nullptr, 16, 16)); }},
    {"_aligned_recalloc", nothing, [](void*&) { _aligned_free(_aligned_recalloc(nullptr, 4, 4, 16)); }},
    {"_aligned_offset_malloc", nothing, [](void*&) { _aligned_free(_aligned_offset_malloc(16, 16, 4)); }},
    {"_aligned_offset_realloc", nothing, [](void*&) { _aligned_free(_aligned_offset_realloc(nullptr, 16, 16, 4)); }},
    {"_aligned_offset_recalloc", nothing, [](void*&) { _aligned_free(_aligned_offset_recalloc(nullptr, 4, 4, 16, 4)); }},
    {"HeapAlloc", nothing, [](void*&) { HeapFree(GetProcessHeap(), 0, HeapAlloc(GetProcessHeap(), 0, 16)); }},
    {"HeapReAlloc", [](void*& block) { block = HeapAlloc(GetProcessHeap(), 0, 16); },
     [](void*& block) { block = HeapReAlloc(GetProcessHeap(), 0, block, 32); }},
    {"RtlAllocateHeap", nothing, [](void*&) { HeapFree(GetProcessHeap(), 0, RtlAllocateHeap(GetProcessHeap(), 0, 16)); }},
    {"VirtualAlloc", nothing,
     [](void*&) { VirtualFree(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE), 0, MEM_RELEASE); }},
    {"LocalAlloc", nothing, [](void*&) { LocalFree(LocalAlloc(LMEM_FIXED, 16)); }},
    {"LocalReAlloc", [](void*& block) { block = LocalAlloc(LMEM_MOVEABLE, 16); },
     [](void*& block) { block = LocalReAlloc(block, 32, LMEM_MOVEABLE); }},
    {"GlobalAlloc", nothing, [](void*&) { GlobalFree(GlobalAlloc(GMEM_FIXED, 16)); }},
    {"GlobalReAlloc", [](void*& block) { block = GlobalAlloc(GMEM_MOVEABLE, 16); },
     [](void*& block) { block = GlobalReAlloc(block, 32, GMEM_MOVEABLE); }},
    {"CoTaskMemAlloc", nothing, [](void*&) { CoTaskMemFree(CoTaskMemAlloc(16)); }},
    {"CoTaskMemRealloc", nothing, [](void*&) { CoTaskMemFree(CoTaskMemRealloc(nullptr, 16)); }},
    {"SysAllocString", nothing, [](void*&) { delayedSysFreeString(delayedSysAllocString(L"text")); }},
    {"SysAllocStringLen", nothing, [](void*&) { SysFreeString(SysAllocStringLen(L"text", 4)); }},
    {"SysAllocStringByteLen", nothing, [](void*&) { SysFreeString(SysAllocStringByteLen("text", 4)); }},
    {"SysReAllocString", [](void*& block) { block = SysAllocString(L"text"); },
     [](void*& block) { SysReAllocString(reinterpret_cast<BSTR*>(&block), L"longer text"); }},
    {"SysReAllocStringLen", [](void*& block) { block = SysAllocString(L"text"); },
     [](void*& block) { SysReAllocStringLen(reinterpret_cast<BSTR*>(&block), L"longer text", 11); }},
};

// The entries of Allocator: every allocator's name, separated by commas.
const char* allocatorList() {
  static const std::string list = [] {
    std::string names;
    for (const Allocator& allocator : allocators) names += (names.empty() ? "" : ",") + std::string(allocator.name);
    return names;
  }();
  return list.c_str();
}

class AllocatesThrough final : public CopyModule {
public:
  using CopyModule::CopyModule;

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index != 2) return CopyModule::getPinDescription(index, description);
    describePin(description, &allocator, PinDirection::In, PinDatatype::List, "Allocator");
    description.listText = allocatorList();
    return true;
  }
  void onPinStatusChange(Pin& pin) override {
    CopyModule::onPinStatusChange(pin);
    if (pin.getIndex() == 2 && chosen() != nullptr) chosen()->prepare(block); // the blocks made here are kept
  }
  void afterCopy(float*, std::int32_t) override {
    if (chosen() != nullptr) chosen()->allocate(block);
  }

private:
  const Allocator* chosen() const {
    return allocator >= 0 && allocator < static_cast<std::int16_t>(std::size(allocators)) ? &allocators[allocator]
                                                                                          : nullptr;
  }

  std::int16_t allocator = 0; // "Allocator": written by the host
  void* block = nullptr;      // what the allocator grows
};

REGISTER_BROKEN_MODULE(AllocatesThrough, "Allocates_Through");
