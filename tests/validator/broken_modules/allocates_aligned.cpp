// Allocates and frees an aligned scratch block in every processing call, as
// C++17's aligned operator new does (through the C runtime's _aligned_malloc).
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class AllocatesAligned final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t count) override {
    scratch = ::operator new(static_cast<std::size_t>(count) * sizeof(float) + 1, std::align_val_t(64));
    ::operator delete(scratch, std::align_val_t(64));
  }

private:
  void* volatile scratch = nullptr; // kept in memory so that the allocation is made
};

REGISTER_BROKEN_MODULE(AllocatesAligned, "Allocates_Aligned");
