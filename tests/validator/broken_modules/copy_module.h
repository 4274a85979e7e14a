#pragma once
// The frame's smallest sound module, for the deliberately broken modules the
// validator must catch: In (audio) copied to Out (audio), running, settling
// and sleeping as SettlingModule does, as a well-behaved module does. Each
// broken module derives from it, changes one thing, and is listed as its
// DLL's module type.

#include "frame/module_type.h"
#include "frame/settling_module.h"

class CopyModule : public SettlingModule {
public:
  CopyModule(HostCallback callback, void* hostData) : SettlingModule(callback, hostData, {0, 1, 1e-4f, 1000}) {}

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index < 0 || index > 1) return false;
    if (index == 0) describePin(description, &in, PinDirection::In, PinDatatype::Audio, "In");
    else describePin(description, &out, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  }

  void open() override {
    SettlingModule::open();
    announceRunning();
  }

  // The broken part: called after each call's copy, with the samples it wrote.
  virtual void afterCopy(float* written, std::int32_t count) = 0;

protected:
  ~CopyModule() override = default;

  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override {
    if (in == nullptr || out == nullptr) return false;
    for (std::int32_t i = offset; i < offset + count; ++i) out[i] = in[i];
    afterCopy(out + offset, count);
    lastLoud = lastLoudSample(out + offset, count);
    return true;
  }
  // Its output is announced settled (the settling routine is installed).
  bool settling() const { return getProcessDescriptor().routine == settlingRoutine.routine; }

  float* in = nullptr;  // "In": written by the host
  float* out = nullptr; // "Out": written by the host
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
