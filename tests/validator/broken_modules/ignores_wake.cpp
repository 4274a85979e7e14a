// Once its output has been quiet for more than 1000 samples it writes silence
// for good: after a status change wakes it, it no longer follows its input.
#include <cmath>
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class IgnoresWake final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) {
      if (stuck) written[i] = 0.0f;
      else quiet = std::fabs(written[i]) > 1e-4f ? 0 : quiet + 1;
      stuck = stuck || quiet > 1000;
    }
  }

private:
  std::int32_t quiet = 0;
  bool stuck = false;
};

REGISTER_BROKEN_MODULE(IgnoresWake, "Ignores_Wake");
