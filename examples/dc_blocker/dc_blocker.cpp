#include "dc_blocker.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

void DcBlockingFilter::tune(float cutoff, float sampleRate) {
  const double pi = 3.14159265358979323846;
  const double pole = 1.0 - 2.0 * pi * cutoff / sampleRate;
  // The pole stays in [0, 1), where the filter is stable, whatever rate the
  // host sends: a rate at or below 0 would put it at or above 1, one at or
  // below 2*pi*cutoff at or below 0; either, or not a number, leaves no
  // feedback. A rate so high that the pole rounds to 1 gets the float below.
  const float below1 = 0x1.fffffep-1f;
  r = pole > 0.0 && pole < 1.0 ? std::min(static_cast<float>(pole), below1) : 0.0f;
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
