#pragma once
// The library's two exported functions, the whole surface a host loads.

#include <cstddef>
#include <cstdint>

#include "module_base.h"

constexpr std::int32_t interfaceVersion = 2230;
constexpr std::int32_t moduleKind = 1; // the only kind of object makeModule makes

// Owned by the host. The module writes the three text addresses and
// interfaceVersion, nothing else and nothing past byte 23.
struct ModuleProperties {
  const char* nameText;
  const char* identifierText;
  const char* aboutText;
  std::uint32_t hostWords[2]; // left as the host put them
  std::int32_t interfaceVersion;
};

#if UINTPTR_MAX == UINT32_MAX // the host is a 32-bit process
static_assert(offsetof(ModuleProperties, nameText) == 0);
static_assert(offsetof(ModuleProperties, identifierText) == 4);
static_assert(offsetof(ModuleProperties, aboutText) == 8);
static_assert(offsetof(ModuleProperties, hostWords) == 12);
static_assert(offsetof(ModuleProperties, interfaceVersion) == 20);
static_assert(sizeof(ModuleProperties) == 24);
#endif

extern "C" {
// Export 1: fills `properties` for module type `index`; 1 if there is such a type.
std::int32_t MODULE_ABI getModuleProperties(std::int32_t index, ModuleProperties* properties);
// Export 2: a new instance's record, or null. The instance lives until its Close command.
ModuleRecord* MODULE_ABI makeModule(std::int32_t index, std::int32_t kind, HostCallback callback,
                                    void* hostData);
}

using GetModulePropertiesFunction = decltype(&getModuleProperties);
using MakeModuleFunction = decltype(&makeModule);
