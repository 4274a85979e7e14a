// Writes one sample past the end of each call, into the next call's samples or
// past the end of the host's buffer.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class OverrunsOutput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override { written[count] = 0.0f; }
};

REGISTER_BROKEN_MODULE(OverrunsOutput, "Overruns_Output");
