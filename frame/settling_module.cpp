/*
 * Runs the run, settle and sleep cycle by installing one of two processing routines; both share
 * the render-and-count step, and announce is the one place that switches between them.
 */
#include "settling_module.h"

#include <cmath>

#include "dsp/saturating.h"

const ProcessDescriptor SettlingModule::runningRoutine = processRoutine<&SettlingModule::processRunning>();
const ProcessDescriptor SettlingModule::settlingRoutine = processRoutine<&SettlingModule::processSettling>();

void SettlingModule::open() {
  ModuleBase::open();
  setProcessRoutine(runningRoutine);
  quietSamples = 0;
}

void SettlingModule::onPinStatusChange(Pin& pin) {
  if (pin.getIndex() != cycle.inputPin) return;
  announce(PinStatus::Streaming);
  quietSamples = 0;
}

std::int32_t SettlingModule::lastLoudSample(const float* samples, std::int32_t count) const {
  std::int32_t last = count - 1;
  while (last >= 0 && !(std::fabs(samples[last]) > cycle.quietThreshold)) --last;
  return last;
}

void SettlingModule::processRunning(std::int32_t bufferOffset, std::int32_t sampleCount) {
  renderAndCount(bufferOffset, sampleCount);
}

void SettlingModule::processSettling(std::int32_t bufferOffset, std::int32_t sampleCount) {
  renderAndCount(bufferOffset, sampleCount); // a quiet call re-arms the countdown
  if (quietSamples <= cycle.quietLimit) {    // the output moved: running again
    announce(PinStatus::Streaming);
    return;
  }
  // Saturating subtraction keeps a large sample count from wrapping the countdown past the int32
  // range.
  countdown = subtractSaturating(countdown, sampleCount);
  if (countdown <= 0 && !inputStreaming()) callHost(HostRequest::Sleep);
}

void SettlingModule::renderAndCount(std::int32_t bufferOffset, std::int32_t sampleCount) {
  // A negative count becomes zero; render then reports -1 and the quiet run below is 0.
  const std::int32_t count = sampleCount < 0 ? 0 : sampleCount;
  std::int32_t lastLoud;
  // A failed render leaves the quiet count and the installed routine as they were.
  if (!render(bufferOffset, count, lastLoud)) return;
  const std::int32_t quietRun = count - 1 - lastLoud; // quiet samples after the last loud one
  // A loud sample restarts the run from the samples after it; a call with none extends the earlier
  // run. Example: count 64 with lastLoud 10 gives 53, while lastLoud -1 adds 64 to the old count.
  quietSamples = lastLoud >= 0 ? quietRun : addSaturating(quietSamples, quietRun);
  if (quietSamples > cycle.quietLimit) announce(PinStatus::OneChange);
}

void SettlingModule::announce(PinStatus status) {
  if (const Pin* out = getPin(cycle.outputPin)) out->sendStatus(sampleClock(), status);
  // Static and OneChange both sit below Streaming in the enum, so either one arms settling.
  if (status < PinStatus::Streaming) {
    countdown = getBlockSize();
    setProcessRoutine(settlingRoutine);
  } else {
    setProcessRoutine(runningRoutine);
  }
}

bool SettlingModule::inputStreaming() {
  const Pin* in = getPin(cycle.inputPin);
  return in != nullptr && in->getStatus() == PinStatus::Streaming;
}
