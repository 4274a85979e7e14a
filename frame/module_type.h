#pragma once
// The one registration point of a library built on this frame: the module type
// it offers as type index 0. Declared here, defined once by that module type.

#include "module_base.h"

struct ModuleType {
  // Identity texts; static, readable while the library is loaded.
  const char* nameText;
  const char* identifierText;
  const char* aboutText;
  // Makes an instance for makeModule; null when memory runs out, never throws.
  ModuleBase* (*create)(HostCallback callback, void* hostData);
};

extern const ModuleType registeredModuleType;
