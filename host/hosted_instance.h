#pragma once
// The host's side of one module instance. It makes the instance through the
// library's makeModule with itself as the host data, keeps one block of
// samples for every audio pin (the pin's variable, or request 7, hands the
// module its address), writes list pins' variables, delivers pin status
// events, answers the module's requests, and calls whatever routine the
// record names at the moment of each call.
//
// Sleep: a granted sleep request stops the calls. While asleep every audio
// output holds the last sample the module wrote to it, and the next status
// event on an input pin wakes the module.
//
// Clocks: beginBlock names the sample clock of the buffers' first sample; an
// event or a call at buffer offset k happens at that clock plus k.
//
// The instance is closed when this object is destroyed. The module holds this
// object's address, so it is neither copied nor moved.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/module_library.h"

class HostedInstance {
public:
  struct Counts {
    std::int64_t calls = 0;          // processing calls made into the module
    std::int64_t statusRequests = 0; // HostRequest::SetPinStatus
    std::int64_t sleepRequests = 0;  // HostRequest::Sleep, granted or not
    std::int64_t routineChanges = 0; // HostRequest::ProcessRoutineChanged
  };

  // Makes the instance and reads its pins; HostFailure(NotAModule) when the
  // library makes none or hands back something that is not a module record.
  HostedInstance(const ModuleLibrary& library, std::int32_t blockSize, bool grantSleep);
  ~HostedInstance();
  HostedInstance(const HostedInstance&) = delete;
  HostedInstance& operator=(const HostedInstance&) = delete;

  const std::vector<PinInfo>& pins() const { return pinInfo; }
  // The block buffer of audio pin `pin` (description order); null for other pins.
  float* buffer(std::size_t pin) { return buffers[pin].empty() ? nullptr : buffers[pin].data(); }
  // Writes a list pin's variable; the caller checked that the pin has one.
  void setListEntry(std::size_t pin, std::int16_t entry);

  // Sample rate, block size, then open, at clock 0 with the buffers as they are.
  void open(float sampleRate);
  void beginBlock(std::int32_t startClock);
  // A status event for input pin `pin`, which must take a host pin; wakes the module.
  void sendStatus(std::size_t pin, PinStatus status, std::int32_t offset);
  // Processes `count` samples from buffer offset `offset`, or holds the outputs while asleep.
  void process(std::int32_t offset, std::int32_t count);

  bool asleep() const { return sleeping; }
  const Counts& counts() const { return tally; }

private:
  static std::intptr_t MODULE_ABI callback(ModuleRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value,
                                           void* pointer, float floatValue);
  std::intptr_t answer(std::int32_t opcode, std::int32_t index);
  void close();

  ModuleLibrary library; // keeps the library loaded while the instance lives
  ModuleRecord* record = nullptr;
  std::int32_t blockSize;
  bool grantSleep;
  std::vector<PinInfo> pinInfo;
  std::vector<void*> variables;            // by description
  std::vector<std::vector<float>> buffers; // by description; empty unless audio
  std::vector<float> held;                 // by description: what an audio output holds
  std::vector<std::size_t> hostPins;       // description of each host pin
  std::int32_t blockStart = 0;
  std::int32_t clock = 0;
  bool sleeping = false;
  Counts tally;
};
