#include "module_library.h"

#include <cstring>

#include "host_kit/failure.h"

namespace {

constexpr std::int32_t maxPinDescriptions = 1024;

std::string text(const char* s) { return s != nullptr ? s : ""; }

// The host of an instance made only to be described: it is never opened, and
// any request it makes anyway is answered with 0.
std::intptr_t MODULE_ABI answerNothing(ModuleRecord*, std::int32_t, std::int32_t, std::int32_t, void*, float) {
  return 0;
}

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> entries;
  if (list.empty()) return entries;
  std::string::size_type start = 0;
  for (;;) {
    const auto comma = list.find(',', start);
    entries.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return entries;
    start = comma + 1;
  }
}

} // namespace

ModuleTypeInfo readModuleType(const ModuleLibrary& library) {
  ModuleProperties properties{};
  if (library.getProperties(0, &properties) != 1)
    throw HostFailure(Failure::NotAModule, "the library offers no module type");
  return {text(properties.nameText), text(properties.identifierText), text(properties.aboutText),
          properties.interfaceVersion};
}

ModuleRecord* makeInstance(const ModuleLibrary& library, HostCallback callback, void* hostData,
                           std::int32_t typeIndex, std::int32_t kind) {
  ModuleRecord* record = library.make(typeIndex, kind, callback, hostData);
  if (record == nullptr)
    throw HostFailure(Failure::NotAModule, "the library made no instance of its module type");
  if (record->magic != moduleRecordMagic || record->dispatchEntry == nullptr ||
      record->eventEntry == nullptr || record->processEntry == nullptr)
    throw HostFailure(Failure::NotAModule, "the library's instance has no valid module record");
  return record;
}

std::intptr_t dispatch(ModuleRecord* record, DispatchOpcode opcode, std::int32_t value,
                       float floatValue) {
  return record->dispatchEntry(record, static_cast<std::int32_t>(opcode), 0, value, nullptr,
                               floatValue);
}

std::vector<PinInfo> readPinDescriptions(ModuleRecord* record, std::vector<void*>& variables) {
  std::vector<PinInfo> pins;
  std::int32_t hostIndex = 0;
  for (std::int32_t index = 0;; ++index) {
    PinDescription description;
    std::memset(&description, 0, sizeof description);
    const auto opcode = static_cast<std::int32_t>(DispatchOpcode::GetPinDescription);
    if (record->dispatchEntry(record, opcode, index, 0, &description, 0.0f) != 1) return pins;
    if (index == maxPinDescriptions)
      throw HostFailure(Failure::NotAModule, "the module describes more than " +
                                                 std::to_string(maxPinDescriptions) + " pins");
    PinInfo pin;
    pin.description = index;
    pin.hostIndex = takesHostPin(description) ? hostIndex++ : -1;
    pin.direction = description.direction;
    pin.datatype = description.datatype;
    pin.name = text(description.name);
    pin.defaultText = text(description.defaultText);
    pin.listEntries = splitList(text(description.listText));
    pin.hasVariable = description.variable != nullptr;
    pins.push_back(pin);
    variables.push_back(description.variable);
  }
}

ModuleDescription describeModule(const ModuleLibrary& library) {
  ModuleDescription description{readModuleType(library), {}};
  ModuleRecord* record = makeInstance(library, answerNothing, nullptr);
  std::vector<void*> variables;
  try {
    description.pins = readPinDescriptions(record, variables);
  } catch (...) {
    dispatch(record, DispatchOpcode::Close);
    throw;
  }
  dispatch(record, DispatchOpcode::Close);
  return description;
}
