#include "dc_blocker.h"

#include <cmath>
#include <iterator>
#include <new>

void DcBlockingFilter::tune(float cutoff, float sampleRate) {
  const double pi = 3.14159265358979323846;
  const double pole = 1.0 - 2.0 * pi * cutoff / sampleRate;
  r = pole > 0.0 ? static_cast<float>(pole) : 0.0f; // not above 0, or not a number: no feedback
}

void DcBlockingFilter::clearNonFiniteMemories() {
  if (std::isfinite(x1) && std::isfinite(y1)) return;
  x1 = y1 = 0.0f;
}

DcBlocker::DcBlocker(HostCallback callback, void* hostData)
    : SettlingModule(callback, hostData, {inPin, outPin, 0.0001f, 1000}) {}

bool DcBlocker::getPinDescription(std::int32_t index, PinDescription& description) {
  switch (index) {
  case inPin:
    describePin(description, &inBuffer, PinDirection::In, PinDatatype::Audio, "In");
    description.defaultText = "0";
    return true;
  case cutoffPin:
    describePin(description, &cutoff, PinDirection::In, PinDatatype::List, "Cutoff");
    description.defaultText = "0";
    description.listText = "5Hz,10Hz,20Hz";
    return true;
  case outPin:
    describePin(description, &outBuffer, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  default:
    return false;
  }
}

void DcBlocker::open() {
  SettlingModule::open();
  retune();
  announceRunning();
}

void DcBlocker::onPinStatusChange(Pin& pin) {
  if (pin.getIndex() == cutoffPin) retune();
  else SettlingModule::onPinStatusChange(pin);
}

void DcBlocker::setSampleRate(float rate) {
  SettlingModule::setSampleRate(rate);
  retune();
}

void DcBlocker::retune() {
  const bool listed = cutoff >= 0 && cutoff < static_cast<std::int16_t>(std::size(cutoffs));
  filter.tune(cutoffs[listed ? cutoff : 0], getSampleRate());
}

bool DcBlocker::render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) {
  if (inBuffer == nullptr || outBuffer == nullptr) return false; // a host without both audio pins
  for (std::int32_t i = offset; i < offset + count; ++i) outBuffer[i] = filter.process(inBuffer[i]);
  filter.clearNonFiniteMemories();
  lastLoud = lastLoudSample(outBuffer + offset, count);
  return true;
}

const ModuleType dcBlockerType = {
    "Example_DC_Blocker",
    "Example_DC_Blocker",
    "An example module on the frame: a DC blocker.\n\nvowel-filter@example.org",
    [](HostCallback callback, void* hostData) -> ModuleBase* { return new (std::nothrow) DcBlocker(callback, hostData); },
};
