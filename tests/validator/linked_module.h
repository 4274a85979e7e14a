#pragma once
// A module type linked into a test program, offered as a library of its own,
// as a DLL offers its one module type.

#include <new>

#include "frame/exports.h"
#include "frame/module_base.h"
#include "host_kit/module_library.h"

template <typename Module> ModuleLibrary linkedLibrary() {
  struct Entries {
    static std::int32_t MODULE_ABI properties(std::int32_t index, ModuleProperties* properties) {
      properties->interfaceVersion = interfaceVersion;
      if (index != 0) return 0;
      properties->nameText = properties->identifierText = "Linked_Test_Module";
      properties->aboutText = "A module of the tests, linked in";
      return 1;
    }
    static ModuleRecord* MODULE_ABI make(std::int32_t index, std::int32_t kind, HostCallback callback,
                                         void* hostData) {
      if (index != 0 || kind != moduleKind) return nullptr;
      ModuleBase* module = new (std::nothrow) Module(callback, hostData);
      return module != nullptr ? &module->getRecord() : nullptr;
    }
  };
  return {Entries::properties, Entries::make, {}};
}
