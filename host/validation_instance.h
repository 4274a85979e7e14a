#pragma once
// One module instance as the validator drives it: like HostedInstance, but it
// watches what the module does instead of trusting it.
//
// Every audio pin gets its own buffer of `capacity` samples followed by guard
// samples of a fixed bit pattern; a write past the block shows up as a changed
// guard. An audio input can instead share the buffer of an audio output (in-place
// processing). Requests the module makes while a processing call runs are
// tallied: status, routine and sleep requests (and the sample clock a status
// request carries) are allowed there, anything else is counted as forbidden.
// Status requests must name an output pin and a valid status, and a settled
// status or a sleep request must come only while the output has been quiet. A
// sleep request must not come while an input streams (the host would not call
// the module again), and an output announced settled must not move in a later
// call unless that call announces its status again.
//
// The tallies are plain counters and fixed fields, so that answering a request
// never allocates. The instance is closed when this object is destroyed; the
// module holds its address, so it is neither copied nor moved.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module_library.h"

class ValidationInstance {
public:
  static constexpr std::size_t guardSamples = 16;
  static constexpr std::size_t historySamples = 32; // the output's last samples, across calls
  static constexpr float quietLevel = 1e-3f;         // quieter |samples| count as silence

  struct Tally {
    std::int64_t calls = 0;
    std::int64_t forbiddenRequests = 0;   // inside processing calls
    std::int32_t firstForbiddenOpcode = -1;
    std::int64_t badStatusRequests = 0;   // not an output pin, or not a valid status
    std::int64_t settledWhileMoving = 0;  // Static or OneChange on an output that still moves
    std::int64_t sleepRequests = 0;
    std::int64_t sleepWhileLoud = 0;      // the output was not quiet at the request
    std::int64_t sleepWhileInputStreams = 0; // an input's last delivered status was Streaming
    std::int64_t movedWhileSettled = 0;   // calls in which a settled output moved unannounced
    std::int64_t routineChanges = 0;
  };

  // Makes the instance and reads its pins; HostFailure(NotAModule) as HostedInstance.
  // `grantSleep`: a sleep request stops the calls until an input's status event.
  ValidationInstance(const ModuleLibrary& library, std::int32_t capacity, bool grantSleep);
  ~ValidationInstance();
  ValidationInstance(const ValidationInstance&) = delete;
  ValidationInstance& operator=(const ValidationInstance&) = delete;

  const std::vector<PinInfo>& pins() const { return pinInfo; }
  // Description indices of the audio inputs, the audio outputs and the list inputs.
  const std::vector<std::size_t>& audioInputs() const { return inputs; }
  const std::vector<std::size_t>& audioOutputs() const { return outputs; }
  const std::vector<std::size_t>& listInputs() const { return lists; }

  // The block buffer of audio pin `pin` (description order), `capacity` samples.
  float* buffer(std::size_t pin) { return buffers[pin].data(); }
  // Makes input `pin` read output `output`'s buffer; call before open.
  void shareBuffer(std::size_t input, std::size_t output);
  void setListEntry(std::size_t pin, std::int16_t entry);

  void open(float sampleRate);
  void beginBlock(std::int32_t startClock);
  // An event of any type for host pin `hostPin`, which need not exist; wakes the module.
  void sendEvent(std::int32_t type, std::int32_t value1, std::int32_t value2, std::int32_t hostPin,
                 std::int32_t offset);
  // A status event on input `pin` (description order).
  void sendStatus(std::size_t pin, PinStatus status, std::int32_t offset);
  // Processes, or holds the outputs while asleep; false when a guard changed.
  bool process(std::int32_t offset, std::int32_t count);

  bool asleep() const { return sleeping; }
  const Tally& tally() const { return counts; }

private:
  static std::intptr_t MODULE_ABI callback(ModuleRecord* record, std::int32_t opcode,
                                           std::int32_t index, std::int32_t value, void* pointer,
                                           float floatValue);
  std::intptr_t answer(std::int32_t opcode, std::int32_t index, std::int32_t value);
  bool outputQuiet(std::size_t output, bool requireSilence) const;
  // The call's samples of `output`, with the one before them, span more than quietLevel.
  bool outputMoved(std::size_t output, std::int32_t offset, std::int32_t count) const;
  bool guardsIntact() const;

  ModuleLibrary library;
  ModuleRecord* record = nullptr;
  std::int32_t capacity;
  bool grantSleep;
  std::vector<PinInfo> pinInfo;
  std::vector<void*> variables;
  std::vector<std::size_t> inputs, outputs, lists, hostPins;
  std::vector<std::vector<float>> buffers; // capacity + guards; empty unless audio
  std::vector<std::size_t> bufferOf;       // whose buffer each pin uses
  std::vector<std::array<float, historySamples>> history; // by description; outputs only
  std::vector<float> held;
  std::vector<std::int32_t> statusOf;      // by description: an input's last delivered
                                           // status, an output's last announced; -1 for none
  std::vector<bool> settledBefore;         // by description: an output was settled when the call began
  std::vector<bool> announcedInCall;       // by description: an output's status came in this call
  std::int32_t blockStart = 0;
  std::int32_t clock = 0;
  bool processing = false;
  std::int32_t callOffset = 0; // the running call's offset and count
  std::int32_t callCount = 0;
  bool sleeping = false;
  Tally counts;
};
