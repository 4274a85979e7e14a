// A well-behaved copy module whose library ends the process as it is
// unloaded: a static object's destructor, which runs on process detach,
// aborts, as a failed check in a destructor does.
#include <cstdlib>
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class CrashesOnUnload final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
};

REGISTER_BROKEN_MODULE(CrashesOnUnload, "Crashes_On_Unload");

namespace {

struct AbortsWhenDestroyed {
  ~AbortsWhenDestroyed() { std::abort(); }
} abortsOnUnload;

} // namespace
