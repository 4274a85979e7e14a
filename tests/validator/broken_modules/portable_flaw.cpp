// The DLL of one portable flaw: the build names its class as BROKEN_MODULE.
#include <new>

#include "frame/module_type.h"
#include "tests/validator/broken_modules/portable_flaws.h"

#define NAME_OF(module) #module
#define NAME(module) NAME_OF(module)

REGISTER_BROKEN_MODULE(BROKEN_MODULE, NAME(BROKEN_MODULE));
