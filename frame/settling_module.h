#pragma once
// SettlingModule: the run, settle and sleep cycle, for a module type whose
// output goes quiet when its input does. A host calls a sleeping module again
// only when one of its inputs changes status, so the cycle lets a module
// sleep only while its main input holds still.
//
// Running: the running routine is installed and the output was last
// announced Streaming. When a call ends with more than quietLimit quiet
// samples in a row on the output (none louder than quietThreshold), the
// output is announced OneChange, a countdown of one block size is armed and
// the settling routine installed: Settling. Each call in Settling that is
// still quiet re-arms and re-announces; once the calls in Settling have used
// up the countdown, each asks the host to let the module sleep, unless the
// main input's last status is Streaming. A loud output sample while Settling,
// or any status change on the main input, announces the output Streaming
// again and installs the running routine: Running.
//
// A module type derives from it, renders its samples in render(), and calls
// open() and onPinStatusChange() of this class from its own overrides.

#include <cstdint>

#include "frame/module_base.h"

class SettlingModule : public ModuleBase {
public:
  // What a module type configures: its pins by host index, and what quiet is.
  struct Cycle {
    std::int32_t inputPin;  // the main input: its status changes wake the module
    std::int32_t outputPin; // the output whose status the cycle announces
    float quietThreshold;   // an output sample whose magnitude exceeds this is loud
    std::int32_t quietLimit; // more quiet samples than this in a row settle the output
  };

  SettlingModule(HostCallback callback, void* hostData, const Cycle& cycle)
      : ModuleBase(callback, hostData), cycle(cycle) {}

  // The pins (ModuleBase::open), then the running routine installed and the
  // quiet count cleared. A module type's open calls it first, then readies
  // its signal path, then announces the output with announceRunning().
  void open() override;
  // A status change on the main input, whatever the status: the output is
  // announced Streaming and the quiet count cleared. A module type that
  // reacts to other pins calls this for the main input.
  void onPinStatusChange(Pin& pin) override;

  // The two routines the cycle installs (processRoutine descriptors).
  static const ProcessDescriptor runningRoutine;
  static const ProcessDescriptor settlingRoutine;

protected:
  ~SettlingModule() override = default;

  // Called in every processing call, with a sample count of 0 or more: writes
  // `count` samples of every output from buffer offset `offset`, and sets
  // `lastLoud` to the position (0 to count - 1) of the last sample of the
  // cycle's output whose magnitude exceeds quietThreshold, or -1 for none.
  // False when the module cannot render (a host that gave it no buffers): the
  // call then counts for nothing.
  virtual bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) = 0;

  // The output announced Streaming and the running routine installed.
  void announceRunning() { announce(PinStatus::Streaming); }
  // The position of the last of `count` samples louder than quietThreshold, or -1.
  std::int32_t lastLoudSample(const float* samples, std::int32_t count) const;

private:
  void processRunning(std::int32_t bufferOffset, std::int32_t sampleCount);
  void processSettling(std::int32_t bufferOffset, std::int32_t sampleCount);
  // Renders one call and counts its quiet samples; settles past quietLimit.
  void renderAndCount(std::int32_t bufferOffset, std::int32_t sampleCount);
  // Announces the output with `status`: Streaming installs the running
  // routine, anything below arms the countdown and installs the settling one.
  void announce(PinStatus status);
  // The main input holds Streaming as last delivered; false without that pin.
  bool inputStreaming();

  const Cycle cycle;
  std::int32_t countdown = 0;    // samples left in Settling before the sleep request; saturates
  std::int32_t quietSamples = 0; // output samples since the last loud one; saturates
};
