#pragma once
// The module types a library built on this frame offers, by type index.

#include <cstdint>

#include "module_base.h"

// One module type: its identity texts and how to make an instance. A module
// type's own library defines it as a named constant (vowelFilterType, ...).
struct ModuleType {
  // Identity texts; static, readable while the library is loaded.
  const char* nameText;
  const char* identifierText;
  const char* aboutText;
  // Makes an instance for makeModule; null when memory runs out, never throws.
  ModuleBase* (*create)(HostCallback callback, void* hostData);
};

// The library's module types by type index, from 0. Each library has one
// list, defined by the source its add_module_dll declaration names as TYPES
// and by nothing a module type's own library holds:
//   namespace { const ModuleType* const types[] = {&vowelFilterType}; }
//   const ModuleTypeList libraryModuleTypes = {types, std::size(types)};
// A type's index is its position, so no index can be taken twice, and a
// second list in one library is a link error (a duplicate definition), never
// a silent pick between the two.
struct ModuleTypeList {
  const ModuleType* const* types;
  std::size_t count;
};

extern const ModuleTypeList libraryModuleTypes;
