// The module types vowel_filter.dll offers: the vowel filter alone, as type 0.
#include <iterator>

#include "vowel_filter/vowel_filter.h"

namespace {
const ModuleType* const types[] = {&vowelFilterType};
} // namespace

const ModuleTypeList libraryModuleTypes = {types, std::size(types)};
