// Asks to sleep after quiet output even while In streams, so the host never
// calls it again and the input's later samples are lost.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class SleepsWhileStreaming final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
  bool maySleep() override { return true; }
};

REGISTER_BROKEN_MODULE(SleepsWhileStreaming, "Sleeps_While_Streaming");
