#pragma once
// A module type for frame tests: answers pin descriptions from a table the test
// sets, and logs every call the frame makes into its hooks.

#include <string>
#include <vector>

#include "frame/module_base.h"
#include "tests/support/scripted_host.h"

class TestModule : public ModuleBase {
public:
  explicit TestModule(ScriptedHost& host) : ModuleBase(ScriptedHost::callback, &host) {}
  TestModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}
  ~TestModule() override { endings.push_back("destroyed"); }

  // close and destruction of every instance, in order; outlives the instances.
  static inline std::vector<std::string> endings;

  std::vector<PinDescription> descriptions; // answered by index; spare is never copied
  std::vector<std::int32_t> askedDescriptions;
  std::vector<std::string> log;

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    askedDescriptions.push_back(index);
    if (index < 0 || index >= static_cast<std::int32_t>(descriptions.size())) return false;
    const std::uint32_t spare = description.spare;
    description = descriptions[static_cast<std::size_t>(index)];
    description.spare = spare;
    return true;
  }
  void onPinStatusChange(Pin& pin) override {
    log.push_back("status pin " + std::to_string(pin.getIndex()) + " " +
                  std::to_string(static_cast<int>(pin.getStatus())));
  }

  void close() override { endings.push_back("close"); }
  void onCommand8() override { log.push_back("command8"); }
  void onCommand8Index(std::int32_t index) override {
    log.push_back("command8Index " + std::to_string(index));
  }
  void onDataEvent(std::int32_t timeStamp, std::int32_t value1, std::uint16_t value2Low) override {
    log.push_back("data " + std::to_string(timeStamp) + " " + std::to_string(value1) + " " +
                  std::to_string(value2Low));
  }
  void onCommand12(std::int32_t value, std::int32_t index, void* pointer) override {
    log.push_back("command12 " + std::to_string(value) + " " + std::to_string(index) + " " +
                  std::to_string(reinterpret_cast<std::intptr_t>(pointer)));
  }
  void onCallRoutine(std::uint32_t routine) override {
    log.push_back("callRoutine " + std::to_string(routine));
  }
};

// A description with no flags, as a table row.
inline PinDescription describedPin(PinDatatype datatype, void* variable = nullptr,
                                   std::uint32_t flags = 0) {
  PinDescription description{};
  description.variable = variable;
  description.datatype = static_cast<std::int32_t>(datatype);
  description.flags = flags;
  return description;
}
