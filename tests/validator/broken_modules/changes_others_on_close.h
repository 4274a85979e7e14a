#pragma once
// Instances that share a count of closed instances: an instance halves its
// output once any other instance has closed since it opened.
#include <cstdint>

#include "tests/validator/broken_modules/copy_module.h"

class ChangesOthersOnClose final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void open() override {
    CopyModule::open();
    closedAtOpen = closedInstances;
  }
  void close() override { ++closedInstances; }
  void afterCopy(float* written, std::int32_t count) override {
    if (closedInstances != closedAtOpen)
      for (std::int32_t i = 0; i < count; ++i) written[i] *= 0.5f;
  }

private:
  static inline std::int64_t closedInstances = 0; // shared by every instance in the library
  std::int64_t closedAtOpen = 0;
};
