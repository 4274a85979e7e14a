// Allocates and frees a scratch block in every processing call.
#include <cstdlib>
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class Allocates final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t count) override {
    scratch = std::malloc(static_cast<std::size_t>(count) * sizeof(float) + 1);
    std::free(scratch);
  }

private:
  void* volatile scratch = nullptr; // kept in memory so that the allocation is made
};

REGISTER_BROKEN_MODULE(Allocates, "Allocates");
