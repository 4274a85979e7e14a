// The module type this library offers.
#include <new>

#include "frame/module_type.h"
#include "vowel_filter.h"

const ModuleType registeredModuleType = {
    VowelFilter::nameText,
    VowelFilter::nameText, // the identifier is the name
    VowelFilter::aboutText,
    [](HostCallback callback, void* hostData) -> ModuleBase* {
      return new (std::nothrow) VowelFilter(callback, hostData);
    },
};
