// A well-behaved copy module whose DLL exports a third function (third_export.def).
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class ThirdExport final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
};

REGISTER_BROKEN_MODULE(ThirdExport, "Third_Export");

extern "C" int thirdExport() { return 3; }
