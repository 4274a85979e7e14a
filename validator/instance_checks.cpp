#include "instance_checks.h"

#include <algorithm>
#include <cmath>

namespace {

// The requests of the interface, all of which a module may make while it
// processes: they read the host's state or drive the run cycle.
bool allowedInProcessing(HostRequest request) {
  switch (request) {
  case HostRequest::SetPinStatus:
  case HostRequest::GetSampleClock:
  case HostRequest::GetPinBuffer:
  case HostRequest::GetBufferStartClock:
  case HostRequest::Sleep:
  case HostRequest::GetPinCount:
  case HostRequest::ProcessRoutineChanged:
    return true;
  }
  return false;
}

constexpr auto streaming = static_cast<std::int32_t>(PinStatus::Streaming);

} // namespace

InstanceChecks::InstanceChecks(HostedInstance& instance) : instance(instance) {
  const std::size_t pins = instance.pins().size();
  history.resize(pins);
  for (auto& samples : history) samples.fill(0.0f);
  statusOf.assign(pins, -1);
  settledBefore.assign(pins, false);
  announcedInCall.assign(pins, false);
  instance.watch(this);
}

void InstanceChecks::eventDelivered(const HostedInstance& watched, const ModuleEvent& event) {
  if (event.type != static_cast<std::int32_t>(EventType::PinStatus)) return;
  const std::size_t pin = watched.pinAtHostIndex(static_cast<std::int32_t>(event.target));
  if (pin == watched.pins().size() || !watched.pins()[pin].isInput()) return;
  // A OneChange holds until the module has been told, then the pin is Static.
  statusOf[pin] = event.value1 == static_cast<std::int32_t>(PinStatus::OneChange)
                      ? static_cast<std::int32_t>(PinStatus::Static)
                      : event.value1;
}

void InstanceChecks::callBegins(const HostedInstance& watched, std::int32_t, std::int32_t) {
  for (std::size_t pin : watched.audioOutputs()) {
    settledBefore[pin] = statusOf[pin] == static_cast<std::int32_t>(PinStatus::Static) ||
                         statusOf[pin] == static_cast<std::int32_t>(PinStatus::OneChange);
    announcedInCall[pin] = false;
  }
}

void InstanceChecks::processed(const HostedInstance& watched, std::int32_t offset, std::int32_t count,
                               bool called) {
  if (called)
    for (std::size_t pin : watched.audioOutputs())
      if (settledBefore[pin] && !announcedInCall[pin] && outputMoved(pin, offset, count)) {
        ++counts.movedWhileSettled;
        break;
      }
  if (count <= 0) return;
  for (std::size_t pin : watched.audioOutputs()) {
    const float* written = watched.buffer(pin) + offset;
    auto& last = history[pin];
    const std::size_t fresh = std::min<std::size_t>(static_cast<std::size_t>(count), historySamples);
    std::move(last.begin() + static_cast<std::ptrdiff_t>(fresh), last.end(), last.begin());
    std::copy(written + count - static_cast<std::int32_t>(fresh), written + count,
              last.end() - static_cast<std::ptrdiff_t>(fresh));
  }
}

bool InstanceChecks::outputMoved(std::size_t output, std::int32_t offset, std::int32_t count) const {
  if (count <= 0) return false;
  const float* written = instance.buffer(output) + offset;
  float low = history[output][historySamples - 1], high = low;
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::isnan(written[i])) return true;
    low = std::min(low, written[i]);
    high = std::max(high, written[i]);
  }
  return std::isnan(low) || high - low > quietLevel;
}

bool InstanceChecks::outputQuiet(std::size_t output, bool requireSilence) const {
  // The last historySamples samples: those the running call wrote so far, then earlier ones.
  float low = 0.0f, high = 0.0f, loudest = 0.0f;
  bool first = true;
  const auto see = [&](float sample) {
    if (std::isnan(sample)) loudest = sample;
    low = first ? sample : std::min(low, sample);
    high = first ? sample : std::max(high, sample);
    loudest = std::max(loudest, std::fabs(sample));
    first = false;
  };
  std::size_t seen = 0;
  if (instance.processing() && instance.callCount() > 0) {
    const float* written = instance.buffer(output) + instance.callOffset();
    for (std::int32_t i = instance.callCount() - 1; i >= 0 && seen < historySamples; --i, ++seen) see(written[i]);
  }
  for (std::size_t i = historySamples; i-- > 0 && seen < historySamples; ++seen) see(history[output][i]);
  if (std::isnan(loudest)) return false;
  return requireSilence ? loudest <= quietLevel : high - low <= quietLevel;
}

void InstanceChecks::requestAnswered(const HostedInstance& watched, std::int32_t opcode, std::int32_t index,
                                     std::int32_t value, std::intptr_t) {
  const auto request = static_cast<HostRequest>(opcode);
  if (watched.processing() && !allowedInProcessing(request)) {
    if (counts.forbiddenRequests++ == 0) counts.firstForbiddenOpcode = opcode;
  }
  switch (request) {
  case HostRequest::SetPinStatus: {
    const std::size_t pin = watched.pinAtHostIndex(index);
    const bool output = pin < watched.pins().size() && watched.pins()[pin].isAudio() && !watched.pins()[pin].isInput();
    if (!output || value < 0 || value > streaming) {
      ++counts.badStatusRequests;
      return;
    }
    if (value != streaming && !outputQuiet(pin, false)) ++counts.settledWhileMoving;
    statusOf[pin] = value;
    announcedInCall[pin] = true;
    return;
  }
  case HostRequest::Sleep:
    for (std::size_t pin : watched.audioOutputs())
      if (!outputQuiet(pin, true)) {
        ++counts.sleepWhileLoud;
        break;
      }
    for (std::size_t pin = 0; pin < watched.pins().size(); ++pin)
      if (watched.pins()[pin].isInput() && statusOf[pin] == streaming) {
        ++counts.sleepWhileInputStreams;
        break;
      }
    return;
  default:
    return;
  }
}
