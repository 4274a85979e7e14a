// A well-behaved copy module that imports a library every Windows has
// (winmm.dll, for the time of its opening): its binary must pass.
#include <windows.h>

#include <mmsystem.h>

#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class ImportsWinmm final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void open() override {
    CopyModule::open();
    openedAt = timeGetTime();
  }
  void afterCopy(float*, std::int32_t) override {}

private:
  volatile DWORD openedAt = 0;
};

REGISTER_BROKEN_MODULE(ImportsWinmm, "Imports_Winmm");
