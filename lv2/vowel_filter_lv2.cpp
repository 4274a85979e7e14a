// The vowel filter as an LV2 plugin: glue between LV2's plugin interface and
// the DSP core, with the module's switching rules. The bundle's Turtle files,
// which describe the ports below, are written at build time by
// make_turtle.cpp. Only lv2_descriptor leaves the library (exports.map).
//
// The host calls instantiate, connect_port, activate, run, deactivate and
// cleanup as LV2 prescribes: connect_port at any time outside run, run only
// between activate and deactivate, never two calls on one instance at once.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include <lv2/core/lv2.h>

#include "dsp/floating_point_mode.h"
#include "dsp/formant_filter_bank.h"
#include "dsp/vowels.h"
#include "lv2/plugin.h"

namespace {

// The vowel a control value selects: the nearest whole number, or Off when
// that is not a vowel number (below 0, above lastVowel) or the value is not a
// number.
std::int16_t vowelNumber(float value) {
  const float nearest = std::round(value);
  if (!(nearest >= vowelOff && nearest <= lastVowel)) return vowelOff;
  return static_cast<std::int16_t>(nearest);
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class VowelFilterPlugin {
public:
  explicit VowelFilterPlugin(float sampleRate) : sampleRate(sampleRate) {}

  // The host's buffers, valid until it connects the port again.
  void connect(std::uint32_t port, void* data) {
    switch (port) {
    case inPort: in = static_cast<const float*>(data); return;
    case outPort: out = static_cast<float*>(data); return;
    case gainPort: gain = static_cast<const float*>(data); return;
    case vowelPort: vowel = static_cast<const float*>(data); return;
    default: return;
    }
  }

  // A fresh filter, as a new module: the first run lets the vowel alone
  // decide, since the control ports need not hold their values before it.
  void activate() {
    bank = FormantFilterBank{};
    engaged = false;
    firstRun = true;
  }

  // `count` samples from in to out (the same buffer or apart), after
  // following the controls. No allocation, lock or system call.
  void run(std::uint32_t count) {
    followControls();
    // mixBlock counts in 32-bit signed numbers: a longer call is filtered in
    // parts, exactly as if the host had split it.
    constexpr std::uint32_t longestPart = 1u << 30;
    for (std::uint32_t done = 0; done < count;) {
      const std::uint32_t part = count - done < longestPart ? count - done : longestPart;
      runPart(in + done, out + done, static_cast<std::int32_t>(part));
      done += part;
    }
  }

private:
  // The module's rules: the vowel alone decides at the first run; afterwards
  // a change of either control decides, and when both changed since the last
  // run, the vowel decides, as at the start. A vowel engages the filter tuned
  // to it and Off bypasses it; a Gain of at least gainThreshold engages the
  // filter as last tuned, a smaller one bypasses it.
  void followControls() {
    const std::int16_t vowelNow = vowelNumber(*vowel);
    const float gainNow = *gain;
    if (firstRun || vowelNow != lastVowel) engaged = bank.tune(vowelNow, sampleRate);
    else if (!sameBits(gainNow, lastGain)) engaged = gainNow >= gainThreshold;
    firstRun = false;
    lastVowel = vowelNow;
    lastGain = gainNow;
  }

  // The module's processing of one call.
  void runPart(const float* from, float* to, std::int32_t count) {
    if (engaged) {
      bank.mixBlock(from, to, count, quietThreshold);
      bank.clearNonFiniteMemories();
    } else {
      // Bytes, never float values: a signalling NaN keeps its bits.
      std::memmove(to, from, static_cast<std::size_t>(count) * sizeof(float));
    }
  }

  const float sampleRate; // from instantiate, for every tune
  FormantFilterBank bank;
  bool engaged = false;      // true: through the bank; false: copied
  bool firstRun = true;      // no run since activate
  std::int16_t lastVowel = vowelOff; // the vowel the last run selected
  float lastGain = 0.0f;     // the gain the last run read
  const float* in = nullptr;
  float* out = nullptr;
  const float* gain = nullptr;
  const float* vowel = nullptr;
};

VowelFilterPlugin& plugin(LV2_Handle instance) { return *static_cast<VowelFilterPlugin*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
  const DefaultFloatingPointMode mode;
  return new (std::nothrow) VowelFilterPlugin(static_cast<float>(sampleRate));
}

void connectPort(LV2_Handle instance, std::uint32_t port, void* data) { plugin(instance).connect(port, data); }

void activate(LV2_Handle instance) {
  const DefaultFloatingPointMode mode;
  plugin(instance).activate();
}

void run(LV2_Handle instance, std::uint32_t count) {
  const DefaultFloatingPointMode mode;
  plugin(instance).run(count);
}

void cleanup(LV2_Handle instance) { delete &plugin(instance); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {pluginUri, instantiate, connectPort, activate, run, nullptr, cleanup,
                                   extensionData};

} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
