// A well-behaved copy module linked against the compiler's C++ runtime as a
// DLL (libstdc++-6.dll), which a user's machine does not have.
#include <new>
#include <string>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class NeedsGccRuntime final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void open() override {
    CopyModule::open();
    name = std::string("Needs_Gcc_Runtime opened at ") + std::to_string(getSampleRate());
  }
  void afterCopy(float*, std::int32_t) override {}

private:
  std::string name;
};

REGISTER_BROKEN_MODULE(NeedsGccRuntime, "Needs_Gcc_Runtime");
