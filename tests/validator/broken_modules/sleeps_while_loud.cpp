// Asks to sleep after every call, whatever it wrote.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class SleepsWhileLoud final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override { callHost(HostRequest::Sleep); }
};

REGISTER_BROKEN_MODULE(SleepsWhileLoud, "Sleeps_While_Loud");
