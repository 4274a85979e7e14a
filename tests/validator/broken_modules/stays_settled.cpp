// Announces Out settled once its output has been quiet for more than 1000
// samples, and never announces it streaming again, however loud it turns.
#include <cmath>
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class StaysSettled final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) quiet = std::fabs(written[i]) > 1e-4f ? 0 : quiet + 1;
    if (quiet <= 1000 || settled) return;
    settled = true;
    if (const Pin* out = getPin(1)) out->sendStatus(sampleClock(), PinStatus::OneChange);
  }

private:
  std::int32_t quiet = 0;
  bool settled = false;
};

REGISTER_BROKEN_MODULE(StaysSettled, "Stays_Settled");
