// The vowel filter as a module type, for the list of any library that offers it.
#include <new>

#include "vowel_filter.h"

const ModuleType vowelFilterType = {
    VowelFilter::nameText,
    VowelFilter::nameText, // the identifier is the name
    VowelFilter::aboutText,
    [](HostCallback callback, void* hostData) -> ModuleBase* {
      return new (std::nothrow) VowelFilter(callback, hostData);
    },
};
