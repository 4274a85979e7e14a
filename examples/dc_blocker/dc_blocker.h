#pragma once
// An example module on the frame, built as its own DLL beside the vowel
// filter: a DC blocker. Pins: "In" (audio), "Cutoff" (list "5Hz,10Hz,20Hz")
// and "Out" (audio). It runs, settles and sleeps as SettlingModule does, with
// "In" as its main input and "Out" as its announced output.

#include <cstdint>

#include "frame/module_type.h"
#include "frame/settling_module.h"

// A one-pole high-pass that removes DC: y = x - x1 + r * y1, in double,
// rounded to float once. A plain value; fields in this order.
struct DcBlockingFilter {
  // r for `cutoff` Hz at `sampleRate`; the memories are kept, so that a
  // retune does not click.
  void tune(float cutoff, float sampleRate);
  float process(float x) {
    const float y = static_cast<float>(static_cast<double>(x) - x1 + static_cast<double>(r) * y1);
    x1 = x;
    y1 = y;
    return y;
  }
  // Clears both memories if either is not finite, so that one NaN or
  // infinity in the input does not silence the filter for good.
  void clearNonFiniteMemories();

  float r = 0;  // 1 - 2*pi*cutoff/sampleRate, at most the float below 1; 0 where that is not in (0, 1)
  float x1 = 0; // previous input
  float y1 = 0; // previous output
};

class DcBlocker final : public SettlingModule {
public:
  enum PinIndex : std::int32_t { inPin = 0, cutoffPin = 1, outPin = 2 };
  static constexpr float cutoffs[] = {5.0f, 10.0f, 20.0f}; // Hz, by "Cutoff" entry

  DcBlocker(HostCallback callback, void* hostData);

  bool getPinDescription(std::int32_t index, PinDescription& description) override;
  void open() override;
  void onPinStatusChange(Pin& pin) override;
  // Before open it only stores the rate; after open it also retunes.
  void setSampleRate(float rate) override;

private:
  ~DcBlocker() override = default;

  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override;
  // Tunes to the "Cutoff" entry (an entry outside the list counts as the
  // first) at the last sample rate the host set.
  void retune();

  float* inBuffer = nullptr;  // "In": written by the host
  std::int16_t cutoff = 0;    // "Cutoff": list index, written by the host
  float* outBuffer = nullptr; // "Out": written by the host
  DcBlockingFilter filter;
};

extern const ModuleType dcBlockerType;
