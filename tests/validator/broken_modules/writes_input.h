#pragma once
// Copies In to Out, then scales down the input samples it read: the host's
// input buffer is not the module's to write.
#include "tests/validator/broken_modules/copy_module.h"

class WritesInput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    float* read = in + (written - out);
    if (read != written)
      for (std::int32_t i = 0; i < count; ++i) read[i] *= 0.5f;
  }
};
