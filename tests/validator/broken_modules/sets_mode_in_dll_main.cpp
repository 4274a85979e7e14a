// A well-behaved copy module whose library's load notification sets
// flush-to-zero and denormals-are-zero on the thread that loads the library
// (MODE_CHANGE_REASON DLL_PROCESS_ATTACH) or unloads it (DLL_PROCESS_DETACH),
// as a library built to flush subnormals might: the host's thread then
// computes in that mode from there on.
#include <windows.h>

#include <new>

#include <xmmintrin.h>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class SetsModeInDllMain final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
};

REGISTER_BROKEN_MODULE(SetsModeInDllMain, "Sets_Mode_In_DllMain");

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == MODE_CHANGE_REASON) _mm_setcsr(_mm_getcsr() | 0x8040u);
  return TRUE;
}
