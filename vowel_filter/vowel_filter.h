#pragma once
// The vowel filter module: four pins ("In", "Gain", "Vowel", "Out"). While
// engaged, each input sample goes through the formant filter bank; otherwise it
// is copied to "Out" bit for bit.
//
// It runs, settles and sleeps as SettlingModule (frame/settling_module.h)
// does, with "In" as its main input, "Out" as the output it announces, and
// more than 1000 output samples of magnitude 0.0001 or less as quiet.

#include <cstdint>

#include "dsp/formant_filter_bank.h"
#include "frame/module_type.h"
#include "frame/settling_module.h"

class VowelFilter final : public SettlingModule {
public:
  enum PinIndex : std::int32_t { inPin = 0, gainPin = 1, vowelPin = 2, outPin = 3 };

  static constexpr const char* nameText = "Nolvar_Vowel_Filter";
  static constexpr const char* aboutText =
      "This module developed by Teskar\n\nvowel-filter@example.org";
  static constexpr std::int32_t silenceLimit = 1000; // more quiet samples than this settle

  VowelFilter(HostCallback callback, void* hostData);

  void onPinStatusChange(Pin& pin) override;
  void open() override;
  bool getPinDescription(std::int32_t index, PinDescription& description) override;

private:
  ~VowelFilter() override = default; // the pins are ModuleBase's

  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override;
  void readGain();

  float tuningSampleRate = 0;        // sample rate taken at open, used by every tune
  float* inBuffer = nullptr;         // "In": written by the host
  float* outBuffer = nullptr;        // "Out": written by the host
  float* gainBuffer = nullptr;       // "Gain": written by the host, read through its Pin
  std::int16_t vowel = 0;            // "Vowel": list index, written by the host
  bool engaged = false;              // true: through the bank; false: copied
  FormantFilterBank filterBank;
};

// The vowel filter as a module type (registration.cpp).
extern const ModuleType vowelFilterType;
