#pragma once
// The vowel filter module: four pins ("In", "Gain", "Vowel", "Out"). While
// engaged, each input sample goes through the formant filter bank; otherwise it
// is copied to "Out" bit for bit.
//
// Run, settle and sleep: when the output has stayed quiet for more than
// silenceLimit samples the module announces "Out" as settled (Settling), runs
// one more block and then asks the host to let it sleep, but only while "In"
// does not stream: a host calls a sleeping module again only when an input's
// status changes, which a streaming input never does. A status change on "In",
// or a loud output sample while Settling, announces "Out" as streaming again
// (Running).

#include <cstdint>

#include "dsp/formant_filter_bank.h"
#include "frame/module_base.h"

class VowelFilter final : public ModuleBase {
public:
  enum PinIndex : std::int32_t { inPin = 0, gainPin = 1, vowelPin = 2, outPin = 3 };

  static constexpr const char* nameText = "Nolvar_Vowel_Filter";
  static constexpr const char* aboutText =
      "This module developed by Teskar\n\nvowel-filter@example.org";
  static constexpr std::int32_t silenceLimit = 1000; // more quiet samples than this settle

  VowelFilter(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) {}

  void onPinStatusChange(Pin& pin) override;
  void open() override;
  bool getPinDescription(std::int32_t index, PinDescription& description) override;

  // The processing routines the host calls through the record: processMain
  // while Running, processTail while Settling.
  static const ProcessDescriptor mainRoutine;
  static const ProcessDescriptor tailRoutine;

private:
  ~VowelFilter() override = default; // the pins are ModuleBase's

  void processMain(std::int32_t bufferOffset, std::int32_t sampleCount);
  void processTail(std::int32_t bufferOffset, std::int32_t sampleCount);

  void runBlock(std::int32_t bufferOffset, std::int32_t sampleCount);
  // Announces "Out" with `status`: Streaming runs processMain; anything below
  // arms the countdown and runs processTail.
  void setRunState(PinStatus status);
  void readGain();
  // "In" holds Streaming as last delivered; false without an "In" pin.
  bool inputStreaming();

  std::int32_t countdown = 0;        // samples left in the tail before the sleep request; saturates
  float tuningSampleRate = 0;        // sample rate taken at open, used by every tune
  float* inBuffer = nullptr;         // "In": written by the host
  float* outBuffer = nullptr;        // "Out": written by the host
  std::int32_t silentSamples = 0;    // samples since the last loud output; saturates
  float* gainBuffer = nullptr;       // "Gain": written by the host, read through its Pin
  std::int16_t vowel = 0;            // "Vowel": list index, written by the host
  bool engaged = false;              // true: through the bank; false: copied
  FormantFilterBank filterBank;
};
