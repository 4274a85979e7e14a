#pragma once
// A VST3 host of the tests' own, on the format's C declarations (travesty/):
// it loads a bundle's library as a DAW does (dlopen or LoadLibrary, the
// system's entry points, GetPluginFactory), reads the factory's class
// infos, makes instances, initializes them with a host context of its own,
// sets them up, activates them and processes blocks with parameter changes
// of its own (IParameterChanges and IParamValueQueue, points at sample
// offsets), saves and restores state through a stream of its own (IBStream),
// and terminates and releases them.
//
// Every call into an instance is watched: one that hands the calling thread
// back another MXCSR than it had is counted (Vst3Instance::callerModeChanges).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/factory.h"

// The library in a bundle, loaded, its module entry called and its factory
// taken; unloaded again (factory released, module exit called) on
// destruction.
class Vst3Module {
public:
  // `bundle`: the bundle's folder, "NAME.vst3". Check loaded() after.
  explicit Vst3Module(const std::string& bundle);
  ~Vst3Module();
  Vst3Module(const Vst3Module&) = delete;
  Vst3Module& operator=(const Vst3Module&) = delete;

  // The library's path inside `bundle` on this system:
  // Contents/x86_64-linux/NAME.so or Contents/x86_64-win/NAME.vst3.
  static std::string libraryPath(const std::string& bundle);

  bool loaded() const { return factory != nullptr; }
  const std::string& error() const { return failure; }

  v3_plugin_factory** factory = nullptr;

  // The factory's class infos, through IPluginFactory2 (null when the
  // factory lacks it) and IPluginFactory3.
  v3_plugin_factory_2** factory2() const;
  v3_plugin_factory_3** factory3() const;

private:
  void* library = nullptr;
  std::string failure;
};

// A parameter change for one block: `value` (normalized) from `offset` on.
struct ParameterPoint {
  std::int32_t offset;
  v3_param_id id;
  double value;
};

// An instance of one class, created through the factory and initialized
// with the host's context, its processor and controller interfaces taken.
class Vst3Instance {
public:
  Vst3Instance(Vst3Module& module, const v3_tuid classId);
  ~Vst3Instance();
  Vst3Instance(const Vst3Instance&) = delete;
  Vst3Instance& operator=(const Vst3Instance&) = delete;

  bool created() const { return component != nullptr && processor != nullptr && controller != nullptr; }

  // setupProcessing (32-bit samples, real time) with `sampleRate` and
  // `maxBlock`, then setActive(true) and setProcessing(true): the first
  // result that is not V3_OK, or V3_OK.
  v3_result start(double sampleRate, std::int32_t maxBlock = 4096);
  // setProcessing(false) and setActive(false), as a host stops the plugin.
  void stop();

  // One block of `frames` samples from in[c] to out[c] for each channel (the
  // same buffers or apart; empty for a block without buses), with `points`
  // as the block's parameter queues: one queue per parameter, its points in
  // the order given.
  v3_result process(const std::vector<const float*>& in, const std::vector<float*>& out, std::int32_t frames,
                    const std::vector<ParameterPoint>& points);

  // The component's state as the host saves it, and restored: into the
  // component, then into the controller (setComponentState), as a host
  // opens a session. Nothing when the plugin refuses.
  std::optional<std::vector<unsigned char>> saveState();
  v3_result restoreState(const std::vector<unsigned char>& bytes);

  // The controller's side.
  v3_result parameterInfo(std::int32_t index, v3_param_info& info);
  std::string valueString(v3_param_id id, double normalized);
  std::optional<double> stringValue(v3_param_id id, const std::string& text);
  double toPlain(v3_param_id id, double normalized);
  double toNormalized(v3_param_id id, double plain);
  double parameterValue(v3_param_id id);
  v3_result setParameterValue(v3_param_id id, double normalized);

  v3_component** component = nullptr;
  v3_audio_processor** processor = nullptr;
  v3_edit_controller** controller = nullptr;

  // Calls into the instance that handed the caller back another MXCSR.
  int callerModeChanges = 0;

private:
  template <typename Call>
  auto watched(Call call);

  bool started = false;
  bool separateController = false; // made by the factory, not the component itself
};
