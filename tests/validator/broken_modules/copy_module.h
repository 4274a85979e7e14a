#pragma once
// The frame's smallest sound module, for the deliberately broken modules the
// validator must catch: In (audio) copied to Out (audio), asking to sleep
// after more than 1000 quiet samples while In holds still, as a well-behaved
// module does. Each broken module derives from it, changes one thing, and
// registers itself as its DLL's module type.

#include <cmath>

#include "frame/module_base.h"

class CopyModule : public ModuleBase {
public:
  CopyModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index > 1) return false;
    description.variable = index == 0 ? static_cast<void*>(&in) : static_cast<void*>(&out);
    description.direction = static_cast<std::int32_t>(index == 0 ? PinDirection::In : PinDirection::Out);
    description.datatype = static_cast<std::int32_t>(PinDatatype::Audio);
    description.name = index == 0 ? "In" : "Out";
    return true;
  }

  void open() override {
    ModuleBase::open();
    setProcessRoutine(processRoutine<&CopyModule::process>());
  }

  void onPinStatusChange(Pin& pin) override {
    if (pin.getIndex() == 0) quietSamples = 0;
  }

  // The broken part: called after each call's copy, with the samples it wrote.
  virtual void afterCopy(float* written, std::int32_t count) = 0;
  // Whether quiet output may ask to sleep: not while In streams, for the host
  // would never call the module again.
  virtual bool maySleep() {
    const Pin* in = getPin(0);
    return in == nullptr || in->getStatus() != PinStatus::Streaming;
  }

protected:
  ~CopyModule() override = default;

  float* in = nullptr;  // "In": written by the host
  float* out = nullptr; // "Out": written by the host

private:
  void process(std::int32_t offset, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
      out[offset + i] = in[offset + i];
      quietSamples = std::fabs(in[offset + i]) > 1e-4f ? 0 : quietSamples + 1;
    }
    afterCopy(out + offset, count);
    if (quietSamples > 1000 && maySleep()) callHost(HostRequest::Sleep);
  }

  std::int32_t quietSamples = 0;
};

// Lists `Module`, named `name`, as its DLL's only module type.
#define REGISTER_BROKEN_MODULE(Module, name)                                           \
  const ModuleType brokenModuleType = {                                                \
      name, name, "A deliberately broken module for the validator's tests",            \
      [](HostCallback callback, void* hostData) -> ModuleBase* {                       \
        return new (std::nothrow) Module(callback, hostData);                          \
      }};                                                                              \
  const ModuleType* const brokenModuleTypes[] = {&brokenModuleType};                   \
  const ModuleTypeList libraryModuleTypes = {brokenModuleTypes, 1}
