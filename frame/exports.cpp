#include "exports.h"

#include "module_type.h"

namespace {

// The library's module type at `index`, or null.
const ModuleType* moduleTypeAt(std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= libraryModuleTypes.count) return nullptr;
  return libraryModuleTypes.types[index];
}

} // namespace

std::int32_t MODULE_ABI getModuleProperties(std::int32_t index, ModuleProperties* properties) {
  properties->interfaceVersion = interfaceVersion;
  const ModuleType* type = moduleTypeAt(index);
  if (type == nullptr) return 0;
  properties->nameText = type->nameText;
  properties->identifierText = type->identifierText;
  properties->aboutText = type->aboutText;
  return 1;
}

ModuleRecord* MODULE_ABI makeModule(std::int32_t index, std::int32_t kind, HostCallback callback,
                                    void* hostData) {
  const ModuleType* type = moduleTypeAt(index);
  if (type == nullptr || kind != moduleKind) return nullptr;
  const DefaultFloatingPointMode mode; // the module type's constructor may compute
  ModuleBase* module = type->create(callback, hostData);
  return module != nullptr ? &module->getRecord() : nullptr;
}
