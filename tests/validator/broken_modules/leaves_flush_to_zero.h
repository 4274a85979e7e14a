#pragma once
// Copies In to Out, but its open sets flush-to-zero and denormals-are-zero on
// the host's thread and leaves them set, as a module that wants fast
// subnormals might. The frame's own entries hand the host back its mode, so
// this module puts an entry of its own in front of the frame's dispatch entry.
#include <xmmintrin.h>

#include "tests/validator/broken_modules/copy_module.h"

class LeavesFlushToZero final : public CopyModule {
public:
  LeavesFlushToZero(HostCallback callback, void* hostData) : CopyModule(callback, hostData) {
    frameDispatchEntry = getRecord().dispatchEntry;
    getRecord().dispatchEntry = dispatchEntry;
  }
  void afterCopy(float*, std::int32_t) override {}

private:
  static std::intptr_t MODULE_ABI dispatchEntry(ModuleRecord* record, std::int32_t opcode, std::int32_t index,
                                                std::int32_t value, void* pointer, float floatValue) {
    const std::intptr_t result = frameDispatchEntry(record, opcode, index, value, pointer, floatValue);
    if (opcode == static_cast<std::int32_t>(DispatchOpcode::Open)) _mm_setcsr(_mm_getcsr() | 0x8040u);
    return result;
  }

  static inline DispatchEntry frameDispatchEntry = nullptr;
};
