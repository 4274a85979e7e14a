/*
 * Hosts one module instance: the constructor makes the record, reads its pin descriptions and
 * gives each audio pin a block-sized buffer, and the record's callback routes module requests to
 * answer. A caller runs open, then for each block beginBlock followed by sendStatus and process
 * calls at offsets within the block. Each of these sets clock, so GetSampleClock reports
 * blockStart plus the offset. A granted sleep makes process fill the outputs with held values
 * instead of calling the module, until the next sendStatus clears it.
 */
#include "hosted_instance.h"

#include <algorithm>
#include <cstring>


HostedInstance::HostedInstance(const ModuleLibrary& library, std::int32_t blockSize,
                               bool grantSleep)
    : library(library), blockSize(blockSize), grantSleep(grantSleep) {
  record = makeInstance(library, callback, this);
  try {
    // A throwing constructor runs no destructor, so the record is closed here before rethrowing.
    pinInfo = readPinDescriptions(record, variables);
  } catch (...) {
    close();
    throw;
  }
  buffers.resize(pinInfo.size());
  held.assign(pinInfo.size(), 0.0f);
  for (std::size_t pin = 0; pin < pinInfo.size(); ++pin) {
    // hostPins maps a host pin index to its description, which GetPinBuffer uses to find the
    // buffer.
    if (pinInfo[pin].hostIndex >= 0) hostPins.push_back(pin);
    if (!pinInfo[pin].isAudio()) continue;
    buffers[pin].assign(static_cast<std::size_t>(blockSize), 0.0f);
    // A pin with a module variable receives its buffer address written into that variable; the
    // others get it through GetPinBuffer.
    if (variables[pin] != nullptr) {
      float* address = buffers[pin].data();
      std::memcpy(variables[pin], &address, sizeof address);
    }
  }
}

HostedInstance::~HostedInstance() { close(); }

void HostedInstance::close() {
  if (record != nullptr) dispatch(record, DispatchOpcode::Close);
  // With record cleared, a later close dispatches nothing.
  record = nullptr;
}

void HostedInstance::setListEntry(std::size_t pin, std::int16_t entry) {
  std::memcpy(variables[pin], &entry, sizeof entry);
}

void HostedInstance::open(float sampleRate) { openInstance(record, sampleRate, blockSize); }

void HostedInstance::beginBlock(std::int32_t startClock) {
  blockStart = startClock;
  clock = startClock;
}

void HostedInstance::sendStatus(std::size_t pin, PinStatus status, std::int32_t offset) {
  clock = blockStart + offset;
  sleeping = false;
  const ModuleEvent event{clock, static_cast<std::int32_t>(EventType::PinStatus),
                          static_cast<std::int32_t>(status), 0,
                          static_cast<std::uint32_t>(pinInfo[pin].hostIndex), 0};
  record->eventEntry(record->moduleObject, &event);
}

void HostedInstance::process(std::int32_t offset, std::int32_t count) {
  clock = blockStart + offset;
  // Asleep: outputs repeat their held sample, the module is not called, and the call count does
  // not grow.
  if (sleeping) {
    for (std::size_t pin = 0; pin < pinInfo.size(); ++pin)
      if (!pinInfo[pin].isInput() && pinInfo[pin].isAudio())
        std::fill_n(buffers[pin].begin() + offset, count, held[pin]);
    return;
  }
  ++tally.calls;
  record->processEntry(record->moduleObject, offset, count);
  // With no samples written there is nothing new to hold.
  if (count <= 0) return;
  for (std::size_t pin = 0; pin < pinInfo.size(); ++pin)
    if (!pinInfo[pin].isInput() && pinInfo[pin].isAudio())
      held[pin] = buffers[pin][static_cast<std::size_t>(offset + count - 1)];
}

std::intptr_t MODULE_ABI HostedInstance::callback(ModuleRecord* record, std::int32_t opcode,
                                                  std::int32_t index, std::int32_t, void*,
                                                  float) {
  return static_cast<HostedInstance*>(record->hostData)->answer(opcode, index);
}

std::intptr_t HostedInstance::answer(std::int32_t opcode, std::int32_t index) {
  switch (static_cast<HostRequest>(opcode)) {
  case HostRequest::SetPinStatus:
    ++tally.statusRequests;
    return 0;
  case HostRequest::GetSampleClock:
    return clock;
  case HostRequest::GetPinBuffer:
    // index is a host pin index; outside the range the answer is a null address.
    if (index < 0 || static_cast<std::size_t>(index) >= hostPins.size()) return 0;
    return reinterpret_cast<std::intptr_t>(buffer(hostPins[static_cast<std::size_t>(index)]));
  case HostRequest::GetBufferStartClock:
    return blockStart;
  case HostRequest::Sleep:
    ++tally.sleepRequests;
    if (grantSleep) sleeping = true;
    return 0;
  case HostRequest::GetPinCount:
    return static_cast<std::intptr_t>(hostPins.size());
  case HostRequest::ProcessRoutineChanged:
    ++tally.routineChanges;
    return 0;
  }
  // An opcode not listed above is answered with 0.
  return 0;
}
