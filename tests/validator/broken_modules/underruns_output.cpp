// Writes a sample just before the samples of every call.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class UnderrunsOutput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t) override { written[-1] = 0.0f; }
};

REGISTER_BROKEN_MODULE(UnderrunsOutput, "Underruns_Output");
