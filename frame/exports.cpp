#include "exports.h"

#include "module_type.h"

std::int32_t MODULE_ABI getModuleProperties(std::int32_t index, ModuleProperties* properties) {
  properties->interfaceVersion = interfaceVersion;
  if (index != 0) return 0;
  properties->nameText = registeredModuleType.nameText;
  properties->identifierText = registeredModuleType.identifierText;
  properties->aboutText = registeredModuleType.aboutText;
  return 1;
}

ModuleRecord* MODULE_ABI makeModule(std::int32_t index, std::int32_t kind, HostCallback callback,
                                    void* hostData) {
  if (index != 0 || kind != moduleKind) return nullptr;
  const DefaultFloatingPointMode mode; // the module type's constructor may compute
  ModuleBase* module = registeredModuleType.create(callback, hostData);
  return module != nullptr ? &module->getRecord() : nullptr;
}
