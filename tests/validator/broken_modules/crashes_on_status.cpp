// Writes through a null pointer when a pin status event arrives.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class CrashesOnStatus final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void onPinStatusChange(Pin&) override { *nowhere = 1; }
  void afterCopy(float*, std::int32_t) override {}

private:
  int* volatile nowhere = nullptr;
};

REGISTER_BROKEN_MODULE(CrashesOnStatus, "Crashes_On_Status");
