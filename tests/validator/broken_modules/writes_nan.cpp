// Writes NaN as every call's first sample.
#include <limits>
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class WritesNan final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    // The count check skips calls of zero samples, where written[0] would be the next call's
    // sample or past the buffer.
    if (count > 0) written[0] = std::numeric_limits<float>::quiet_NaN();
  }
};

REGISTER_BROKEN_MODULE(WritesNan, "Writes_NaN");
