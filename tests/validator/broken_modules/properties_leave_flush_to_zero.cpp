// A well-behaved copy module whose library's getModuleProperties sets
// flush-to-zero and denormals-are-zero on the host's thread and leaves them
// set: the DLL exports this function under that name
// (properties_leave_flush_to_zero.def) in front of the frame's, which holds
// no guard, since it only copies texts.
#include <new>

#include <xmmintrin.h>

#include "frame/exports.h"
#include "frame/module_type.h"
#include "tests/validator/broken_modules/copy_module.h"

class PropertiesLeaveFlushToZero final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}
};

REGISTER_BROKEN_MODULE(PropertiesLeaveFlushToZero, "Properties_Leave_Flush_To_Zero");

extern "C" std::int32_t MODULE_ABI propertiesLeavingFlushToZero(std::int32_t index, ModuleProperties* properties) {
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  return getModuleProperties(index, properties);
}
