/*
 * Hosts one module instance under checks. Like the plain host it gives each audio pin a buffer and
 * answers requests, but each buffer ends in guard samples, output history is kept across calls,
 * and requests and calls are tallied against the status rules. process brackets the module's call
 * with the processing flag, so answer can count requests outside the allowed set and judge
 * SetPinStatus and Sleep against the samples written so far. statusOf holds each pin's last status
 * as seen here: inputs from sendEvent, outputs from SetPinStatus.
 */
#include "validation_instance.h"

#include <algorithm>
#include <cmath>
#include <cstring>


namespace {

// guardsIntact compares this pattern by bits, since a NaN never compares equal as a float.
constexpr std::uint32_t guardBits = 0x7FC0DEADu; // a NaN no arithmetic produces

float guardValue() {
  float value;
  // memcpy turns the bit pattern into a float without a pointer cast.
  std::memcpy(&value, &guardBits, sizeof value);
  return value;
}

} // namespace

ValidationInstance::ValidationInstance(const ModuleLibrary& library, std::int32_t capacity,
                                       bool grantSleep)
    : library(library), capacity(capacity), grantSleep(grantSleep) {
  record = makeInstance(library, callback, this);
  try {
    pinInfo = readPinDescriptions(record, variables);
  } catch (...) {
    // A throwing constructor runs no destructor, so the record is closed here before rethrowing.
    dispatch(record, DispatchOpcode::Close);
    throw;
  }
  buffers.resize(pinInfo.size());
  history.resize(pinInfo.size());
  held.assign(pinInfo.size(), 0.0f);
  // -1 marks a pin with no status seen yet, which counts neither as settled nor as Streaming.
  statusOf.assign(pinInfo.size(), -1);
  announcedInCall.assign(pinInfo.size(), false);
  settledBefore.assign(pinInfo.size(), false);
  for (std::size_t pin = 0; pin < pinInfo.size(); ++pin) {
    // Each pin starts out with its own buffer; shareBuffer can point an input at an output's.
    bufferOf.push_back(pin);
    history[pin].fill(0.0f);
    const PinInfo& info = pinInfo[pin];
    if (info.hostIndex >= 0) hostPins.push_back(pin);
    // Only list inputs with a module variable can be set through setListEntry.
    if (info.isList() && info.isInput() && info.hasVariable) lists.push_back(pin);
    if (!info.isAudio()) continue;
    (info.isInput() ? inputs : outputs).push_back(pin);
    buffers[pin].assign(static_cast<std::size_t>(capacity), 0.0f);
    // The first capacity samples are zero, then guardSamples of the guard value, which the module
    // must leave untouched.
    buffers[pin].resize(static_cast<std::size_t>(capacity) + guardSamples, guardValue());
    if (variables[pin] != nullptr) {
      float* address = buffers[pin].data();
      std::memcpy(variables[pin], &address, sizeof address);
    }
  }
}

ValidationInstance::~ValidationInstance() {
  dispatch(record, DispatchOpcode::Close);
}

void ValidationInstance::shareBuffer(std::size_t input, std::size_t output) {
  bufferOf[input] = output;
  // An input without a variable gets the shared buffer through GetPinBuffer, which reads bufferOf.
  if (variables[input] == nullptr) return;
  float* address = buffers[output].data();
  std::memcpy(variables[input], &address, sizeof address);
}

void ValidationInstance::setListEntry(std::size_t pin, std::int16_t entry) {
  std::memcpy(variables[pin], &entry, sizeof entry);
}

void ValidationInstance::open(float sampleRate) { openInstance(record, sampleRate, capacity); }

void ValidationInstance::beginBlock(std::int32_t startClock) {
  blockStart = startClock;
  clock = startClock;
}

void ValidationInstance::sendEvent(std::int32_t type, std::int32_t value1, std::int32_t value2,
                                   std::int32_t hostPin, std::int32_t offset) {
  clock = blockStart + offset;
  sleeping = false;
  const ModuleEvent event{clock, type, value1, value2, static_cast<std::uint32_t>(hostPin), 0};
  record->eventEntry(record->moduleObject, &event);
  // Only a status event on a host pin that is an input updates statusOf; outputs are tracked from
  // the module's own SetPinStatus requests.
  const bool heldInput = type == static_cast<std::int32_t>(EventType::PinStatus) && hostPin >= 0 &&
                         static_cast<std::size_t>(hostPin) < hostPins.size() &&
                         pinInfo[hostPins[static_cast<std::size_t>(hostPin)]].isInput();
  // A OneChange holds until the module has been told, then the pin is Static.
  if (heldInput)
    statusOf[hostPins[static_cast<std::size_t>(hostPin)]] =
        value1 == static_cast<std::int32_t>(PinStatus::OneChange) ? static_cast<std::int32_t>(PinStatus::Static)
                                                                  : value1;
}

void ValidationInstance::sendStatus(std::size_t pin, PinStatus status, std::int32_t offset) {
  sendEvent(static_cast<std::int32_t>(EventType::PinStatus), static_cast<std::int32_t>(status), 0,
            pinInfo[pin].hostIndex, offset);
}

// Returns false once any guard sample of any buffer has been overwritten, in this call or an
// earlier one.
bool ValidationInstance::process(std::int32_t offset, std::int32_t count) {
  clock = blockStart + offset;
  if (sleeping) {
    // While asleep the outputs repeat their held samples without a module call; history and guards
    // are still updated below.
    for (std::size_t pin : outputs) std::fill_n(buffers[pin].begin() + offset, count, held[pin]);
  } else {
    ++counts.calls;
    callOffset = offset;
    callCount = count;
    for (std::size_t pin : outputs) {
      // An output counts as settled when its last announcement was Static or OneChange; one never
      // announced (-1) does not.
      settledBefore[pin] = statusOf[pin] == static_cast<std::int32_t>(PinStatus::Static) ||
                           statusOf[pin] == static_cast<std::int32_t>(PinStatus::OneChange);
      announcedInCall[pin] = false;
    }
    // processing is true only around processEntry, so answer and outputQuiet can tell requests
    // made inside the call.
    processing = true;
    record->processEntry(record->moduleObject, offset, count);
    processing = false;
    for (std::size_t pin : outputs)
      if (settledBefore[pin] && !announcedInCall[pin] && outputMoved(pin, offset, count)) {
        ++counts.movedWhileSettled;
        break;
      }
  }
  for (std::size_t pin : outputs) {
    if (count <= 0) continue;
    const float* written = buffers[pin].data() + offset;
    held[pin] = written[count - 1];
    auto& last = history[pin];
    // History keeps the newest historySamples samples: older ones shift forward by fresh, and the
    // call's last fresh samples fill the end. For a history of 8 and a call of 3, five samples
    // move to the front and the call's last three follow.
    const std::size_t fresh = std::min<std::size_t>(static_cast<std::size_t>(count), historySamples);
    std::move(last.begin() + static_cast<std::ptrdiff_t>(fresh), last.end(), last.begin());
    std::copy(written + count - static_cast<std::int32_t>(fresh), written + count,
              last.end() - static_cast<std::ptrdiff_t>(fresh));
  }
  return guardsIntact();
}

bool ValidationInstance::guardsIntact() const {
  for (const auto& buffer : buffers) {
    if (buffer.empty()) continue;
    for (std::size_t i = static_cast<std::size_t>(capacity); i < buffer.size(); ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &buffer[i], sizeof bits);
      if (bits != guardBits) return false;
    }
  }
  return true;
}

bool ValidationInstance::outputMoved(std::size_t output, std::int32_t offset, std::int32_t count) const {
  if (count <= 0) return false;
  const float* written = buffers[output].data() + offset;
  // The range starts at the last sample before this call, so a jump from the previous call's level
  // counts as movement.
  float low = history[output][historySamples - 1], high = low;
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::isnan(written[i])) return true;
    low = std::min(low, written[i]);
    high = std::max(high, written[i]);
  }
  // A NaN at the start of history stays in low and also counts as movement.
  return std::isnan(low) || high - low > quietLevel;
}

bool ValidationInstance::outputQuiet(std::size_t output, bool requireSilence) const {
  // The last historySamples samples: those this call wrote so far, then earlier ones.
  float low = 0.0f, high = 0.0f, loudest = 0.0f;
  bool first = true;
  const auto see = [&](float sample) {
    // A NaN stays in loudest, since std::max with a NaN as its first argument returns it, and the
    // result is then false.
    if (std::isnan(sample)) loudest = sample;
    low = first ? sample : std::min(low, sample);
    high = first ? sample : std::max(high, sample);
    loudest = std::max(loudest, std::fabs(sample));
    first = false;
  };
  std::size_t seen = 0;
  // Samples this call has written are not yet in history, so they are read from the buffer first,
  // newest first.
  if (processing && callCount > 0) {
    const float* written = buffers[output].data() + callOffset;
    for (std::int32_t i = callCount - 1; i >= 0 && seen < historySamples; --i, ++seen) see(written[i]);
  }
  // Then history from its newest end, until historySamples samples have been seen in all.
  for (std::size_t i = historySamples; i-- > 0 && seen < historySamples; ++seen) see(history[output][i]);
  if (std::isnan(loudest)) return false;
  // requireSilence needs every magnitude within quietLevel; otherwise only the spread counts, so a
  // steady nonzero level is quiet.
  return requireSilence ? loudest <= quietLevel : high - low <= quietLevel;
}

std::intptr_t MODULE_ABI ValidationInstance::callback(ModuleRecord* record, std::int32_t opcode,
                                                      std::int32_t index, std::int32_t value,
                                                      void*, float) {
  return static_cast<ValidationInstance*>(record->hostData)->answer(opcode, index, value);
}

std::intptr_t ValidationInstance::answer(std::int32_t opcode, std::int32_t index, std::int32_t value) {
  const auto request = static_cast<HostRequest>(opcode);
  const bool allowedInProcessing = request == HostRequest::SetPinStatus ||
                                   request == HostRequest::GetSampleClock ||
                                   request == HostRequest::ProcessRoutineChanged ||
                                   request == HostRequest::Sleep;
  // Only the first forbidden opcode is kept; later ones only raise the count.
  if (processing && !allowedInProcessing) {
    if (counts.forbiddenRequests++ == 0) counts.firstForbiddenOpcode = opcode;
  }
  const bool hostPin = index >= 0 && static_cast<std::size_t>(index) < hostPins.size();
  switch (request) {
  case HostRequest::SetPinStatus: {
    // Pin 0 stands in when index is no host pin; output is false then.
    const std::size_t pin = hostPin ? hostPins[static_cast<std::size_t>(index)] : 0;
    const bool output = hostPin && pinInfo[pin].isAudio() && !pinInfo[pin].isInput();
    // A request for a pin that is not an audio output, or with a status outside 0 to 2, is counted
    // and otherwise ignored.
    if (!output || value < 0 || value > static_cast<std::int32_t>(PinStatus::Streaming)) {
      ++counts.badStatusRequests;
      return 0;
    }
    // Announcing Static or OneChange while the recent samples still spread more than quietLevel
    // counts as settling while moving.
    if (value != static_cast<std::int32_t>(PinStatus::Streaming) && !outputQuiet(pin, false))
      ++counts.settledWhileMoving;
    statusOf[pin] = value;
    announcedInCall[pin] = true;
    return 0;
  }
  case HostRequest::GetSampleClock:
    return clock;
  case HostRequest::GetPinBuffer:
    if (!hostPin) return 0;
    {
      const std::size_t pin = hostPins[static_cast<std::size_t>(index)];
      // Non-audio pins get a null address; an audio input shared with an output gets that output's
      // buffer.
      return buffers[pin].empty() ? 0 : reinterpret_cast<std::intptr_t>(buffers[bufferOf[pin]].data());
    }
  case HostRequest::GetBufferStartClock:
    return blockStart;
  case HostRequest::Sleep:
    ++counts.sleepRequests;
    // At most one count per request, when any output's recent samples are not silent.
    for (std::size_t pin : outputs)
      if (!outputQuiet(pin, true)) {
        ++counts.sleepWhileLoud;
        break;
      }
    // Likewise one count when any input's last status is Streaming.
    for (std::size_t pin : hostPins)
      if (pinInfo[pin].isInput() && statusOf[pin] == static_cast<std::int32_t>(PinStatus::Streaming)) {
        ++counts.sleepWhileInputStreams;
        break;
      }
    // The checks only count; whether the module sleeps follows grantSleep alone.
    if (grantSleep) sleeping = true;
    return 0;
  case HostRequest::GetPinCount:
    return static_cast<std::intptr_t>(hostPins.size());
  case HostRequest::ProcessRoutineChanged:
    ++counts.routineChanges;
    return 0;
  }
  return 0;
}
