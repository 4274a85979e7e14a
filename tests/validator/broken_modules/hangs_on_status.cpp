// Never returns from a pin status event.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class HangsOnStatus final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void onPinStatusChange(Pin&) override {
    while (spinning) {
    }
  }
  void afterCopy(float*, std::int32_t) override {}

private:
  // Volatile, so each loop pass rereads it and the empty loop stays; being private and never
  // written, it stays true.
  volatile bool spinning = true;
};

REGISTER_BROKEN_MODULE(HangsOnStatus, "Hangs_On_Status");
