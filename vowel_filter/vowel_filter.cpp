#include "vowel_filter.h"

#include <cmath>
#include <cstring>

#include "dsp/saturating.h"
#include "dsp/vowels.h"

const ProcessDescriptor VowelFilter::mainRoutine = processRoutine<&VowelFilter::processMain>();
const ProcessDescriptor VowelFilter::tailRoutine = processRoutine<&VowelFilter::processTail>();

bool VowelFilter::getPinDescription(std::int32_t index, PinDescription& description) {
  const auto describe = [&](void* variable, PinDirection direction, PinDatatype datatype,
                            const char* name) {
    description.variable = variable;
    description.direction = static_cast<std::int32_t>(direction);
    description.datatype = static_cast<std::int32_t>(datatype);
    description.name = name;
  };
  switch (index) {
  case inPin:
    describe(&inBuffer, PinDirection::In, PinDatatype::Audio, "In");
    description.defaultText = "0";
    return true;
  case gainPin:
    describe(&gainBuffer, PinDirection::In, PinDatatype::Audio, "Gain");
    description.defaultText = "0";
    return true;
  case vowelPin:
    describe(&vowel, PinDirection::In, PinDatatype::List, "Vowel");
    description.defaultText = "0";
    description.listText = vowelListText;
    return true;
  case outPin:
    describe(&outBuffer, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  default:
    return false;
  }
}

void VowelFilter::open() {
  ModuleBase::open();
  setProcessRoutine(mainRoutine);
  tuningSampleRate = getSampleRate();
  silentSamples = 0;
  readGain();
  engaged = filterBank.tune(vowel, tuningSampleRate); // the Vowel alone decides at open
  setRunState(PinStatus::Streaming);
}

void VowelFilter::onPinStatusChange(Pin& pin) {
  switch (pin.getIndex()) {
  case inPin:
    setRunState(PinStatus::Streaming);
    silentSamples = 0;
    return;
  case gainPin:
    readGain();
    return;
  case vowelPin:
    engaged = filterBank.tune(vowel, tuningSampleRate);
    return;
  default:
    return;
  }
}

void VowelFilter::readGain() {
  const Pin* gain = getPin(gainPin);
  const float value = gain != nullptr ? gain->getValue() : 0.0f;
  engaged = value >= gainThreshold;
}

void VowelFilter::setRunState(PinStatus status) {
  if (const Pin* out = getPin(outPin)) out->sendStatus(sampleClock(), status);
  if (status < PinStatus::Streaming) {
    countdown = getBlockSize();
    setProcessRoutine(tailRoutine);
  } else {
    setProcessRoutine(mainRoutine);
  }
}

void VowelFilter::processMain(std::int32_t bufferOffset, std::int32_t sampleCount) {
  runBlock(bufferOffset, sampleCount);
}

void VowelFilter::processTail(std::int32_t bufferOffset, std::int32_t sampleCount) {
  runBlock(bufferOffset, sampleCount); // a quiet call re-arms the countdown
  if (silentSamples <= silenceLimit) { // the output moved: running again
    setRunState(PinStatus::Streaming);
    return;
  }
  countdown = subtractSaturating(countdown, sampleCount);
  if (countdown <= 0 && !inputStreaming()) callHost(HostRequest::Sleep);
}

bool VowelFilter::inputStreaming() {
  const Pin* in = getPin(inPin);
  return in != nullptr && in->getStatus() == PinStatus::Streaming;
}

void VowelFilter::runBlock(std::int32_t bufferOffset, std::int32_t sampleCount) {
  if (inBuffer == nullptr || outBuffer == nullptr) return; // a host without both audio pins
  if (sampleCount < 0) sampleCount = 0;

  const float* in = inBuffer + bufferOffset;
  float* out = outBuffer + bufferOffset;
  std::int32_t lastLoud; // the last output louder than the silence threshold, or -1
  if (engaged) {
    lastLoud = filterBank.mixBlock(in, out, sampleCount, quietThreshold);
    if (sampleCount > 0) filterBank.clearNonFiniteMemories();
  } else {
    // Bytes, never float values: a signalling NaN keeps its bits.
    std::memmove(out, in, static_cast<std::size_t>(sampleCount) * sizeof(float));
    lastLoud = sampleCount - 1;
    while (lastLoud >= 0 && !(std::fabs(out[lastLoud]) > quietThreshold)) --lastLoud;
  }
  const std::int32_t quietRun = sampleCount - 1 - lastLoud; // quiet samples after it
  silentSamples = lastLoud >= 0 ? quietRun : addSaturating(silentSamples, quietRun);
  if (silentSamples > silenceLimit) setRunState(PinStatus::OneChange);
}
