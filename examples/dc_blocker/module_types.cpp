// The module types dc_blocker.dll offers: the DC blocker alone, as type 0.
#include <iterator>

#include "examples/dc_blocker/dc_blocker.h"

namespace {
const ModuleType* const types[] = {&dcBlockerType};
} // namespace

const ModuleTypeList libraryModuleTypes = {types, std::size(types)};
