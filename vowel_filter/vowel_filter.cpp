/*
 * The vowel filter's pin table, tuning and block rendering. Open takes the sample rate and sets
 * whether the filter is engaged; pin changes then re-read Gain or retune for Vowel. Render either
 * mixes a block through the formant bank or copies it unchanged, and in both cases reports the
 * last loud sample to SettlingModule.
 */
#include "vowel_filter.h"

#include <cstring>

#include "dsp/vowels.h"

VowelFilter::VowelFilter(HostCallback callback, void* hostData)
    : SettlingModule(callback, hostData, {inPin, outPin, quietThreshold, silenceLimit}) {}

bool VowelFilter::getPinDescription(std::int32_t index, PinDescription& description) {
  switch (index) {
  case inPin:
    describePin(description, &inBuffer, PinDirection::In, PinDatatype::Audio, "In");
    description.defaultText = "0";
    return true;
  case gainPin:
    describePin(description, &gainBuffer, PinDirection::In, PinDatatype::Audio, "Gain");
    description.defaultText = "0";
    return true;
  case vowelPin:
    describePin(description, &vowel, PinDirection::In, PinDatatype::List, "Vowel");
    description.defaultText = "0";
    description.listText = vowelListText;
    return true;
  case outPin:
    describePin(description, &outBuffer, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  default:
    return false;
  }
}

void VowelFilter::open() {
  SettlingModule::open();
  // Later Vowel retunes reuse this rate instead of asking again.
  tuningSampleRate = getSampleRate();
  readGain();
  engaged = filterBank.tune(vowel, tuningSampleRate); // the Vowel alone decides at open
  announceRunning();
}

void VowelFilter::onPinStatusChange(Pin& pin) {
  switch (pin.getIndex()) {
  case gainPin:
    readGain();
    return;
  case vowelPin:
    // After open, engaged follows whichever of Gain and Vowel changed last, since each case
    // overwrites it.
    engaged = filterBank.tune(vowel, tuningSampleRate);
    return;
  default:
    SettlingModule::onPinStatusChange(pin);
    return;
  }
}

void VowelFilter::readGain() {
  const Pin* gain = getPin(gainPin);
  // A missing Gain pin reads as 0.
  const float value = gain != nullptr ? gain->getValue() : 0.0f;
  // A gain below gainThreshold leaves the module copying "In" to "Out".
  engaged = value >= gainThreshold;
}

bool VowelFilter::render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) {
  if (inBuffer == nullptr || outBuffer == nullptr) return false; // a host without both audio pins
  // Both pointers start at the block's offset, so count samples are read and written from there.
  const float* in = inBuffer + offset;
  float* out = outBuffer + offset;
  if (engaged) {
    lastLoud = filterBank.mixBlock(in, out, count, quietThreshold);
    if (count > 0) filterBank.clearNonFiniteMemories();
  } else {
    // Bytes, never float values: a signalling NaN keeps its bits.
    std::memmove(out, in, static_cast<std::size_t>(count) * sizeof(float));
    lastLoud = lastLoudSample(out, count);
  }
  return true;
}
