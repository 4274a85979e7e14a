#pragma once
// The host's side of one module instance, the same for every tool: modhost
// renders through it and the validator drives it. It makes the instance
// through the library's makeModule with itself as the host data, keeps one
// buffer for every audio pin (the pin's variable, or request 7, hands the
// module its address), writes list pins' variables, delivers events, answers
// every request of the module in one place (answer), and calls whatever
// routine the record names at the moment of each call.
//
// Buffers: `blockSize` samples for each audio pin, laid out as BufferLayout
// asks.
//
// Sleep: a granted sleep request stops the calls. While asleep every audio
// output holds the last sample the module wrote to it, and the next status
// event wakes the module.
//
// Clocks: beginBlock names the sample clock of the buffers' first sample; an
// event or a call at buffer offset k happens at that clock plus k.
//
// A watcher (the validator's checks) hears of every request with its answer,
// of every event and of every processing call. It reads the instance through a
// const reference and never changes what the instance answers, so every tool
// tells a module the same things.
//
// Floating-point control: each call into the module must hand the thread
// back its floating-point control (floating_point_control.h) as it found it.
// While mode changes are watched (watchModeChanges), after a call that does
// not, the instance gives the thread its own control back at once, so that
// the host computes on in its own mode and every call is judged alone, and
// notes the call among the process's mode changes.
//
// The instance is closed when this object is destroyed. The module holds this
// object's address, so it is neither copied nor moved.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_kit/floating_point_control.h"
#include "host_kit/module_library.h"

class HostedInstance;

// Calls into a module, by any instance of this process, after which the
// thread's floating-point control had changed: how many, and the first.
struct ModeChanges {
  std::int64_t count = 0;
  std::string firstEntry; // the first one's entry, as "the dispatch entry (open)"
  FloatingPointControl before{}, after{};
};

// Whether every call into a module is watched for mode changes, for the whole
// process: off at first, for reading the control twice a call is not free.
void watchModeChanges(bool on);
// The mode changes since watching began or since the last forgetModeChanges.
const ModeChanges& modeChangesSeen();
void forgetModeChanges();

// How the audio buffers lie in memory.
struct BufferLayout {
  // Samples of a fixed bit pattern before and after each buffer; a write
  // outside the block changes them (guardsIntact).
  std::size_t guardSamples = 0;
  // The first audio input reads the first audio output's buffer: the module
  // processes in place.
  bool inPlace = false;
};

// Told of what passes between an instance and its module. Each hook runs
// after the instance did its part; the default does nothing.
class InstanceWatcher {
public:
  // The module made request `opcode` and was answered `answer`.
  virtual void requestAnswered(const HostedInstance& /*instance*/, std::int32_t /*opcode*/,
                               std::int32_t /*index*/, std::int32_t /*value*/, std::intptr_t /*answer*/) {}
  // The module was handed `event`.
  virtual void eventDelivered(const HostedInstance& /*instance*/, const ModuleEvent& /*event*/) {}
  // A processing call of `count` samples at buffer offset `offset` is about to be made.
  virtual void callBegins(const HostedInstance& /*instance*/, std::int32_t /*offset*/, std::int32_t /*count*/) {}
  // process() is done: the module was called (`called`), or it sleeps and its
  // outputs were held.
  virtual void processed(const HostedInstance& /*instance*/, std::int32_t /*offset*/, std::int32_t /*count*/,
                         bool /*called*/) {}

protected:
  ~InstanceWatcher() = default;
};

class HostedInstance {
public:
  struct Counts {
    std::int64_t calls = 0;          // processing calls made into the module
    std::int64_t statusRequests = 0; // HostRequest::SetPinStatus
    std::int64_t sleepRequests = 0;  // HostRequest::Sleep, granted or not
    std::int64_t routineChanges = 0; // HostRequest::ProcessRoutineChanged
  };

  // Makes the instance (type `typeIndex` of kind `kind`, which only a test of
  // the library changes) and reads its pins; HostFailure(NotAModule) when the
  // library makes none or hands back something that is not a module record.
  HostedInstance(const ModuleLibrary& library, std::int32_t blockSize, bool grantSleep,
                 BufferLayout layout = {}, std::int32_t typeIndex = 0, std::int32_t kind = moduleKind);
  ~HostedInstance();
  HostedInstance(const HostedInstance&) = delete;
  HostedInstance& operator=(const HostedInstance&) = delete;

  // From now on `watcher`, which must outlive this object or be replaced
  // first, hears of what passes; null for none.
  void watch(InstanceWatcher* watcher) { this->watcher = watcher; }

  const std::vector<PinInfo>& pins() const { return pinInfo; }
  // Description indices of the audio inputs, the audio outputs and the list
  // inputs with a variable, in description order.
  const std::vector<std::size_t>& audioInputs() const { return inputs; }
  const std::vector<std::size_t>& audioOutputs() const { return outputs; }
  const std::vector<std::size_t>& listInputs() const { return lists; }
  // The description of the pin at host index `hostIndex`, or pins().size() for none.
  std::size_t pinAtHostIndex(std::int32_t hostIndex) const;
  // The module's variable that pin `pin`'s description names; null for none.
  void* variable(std::size_t pin) const { return variables[pin]; }

  // The block buffer audio pin `pin` (description order) reads or writes,
  // blockSize samples; null for other pins.
  float* buffer(std::size_t pin);
  const float* buffer(std::size_t pin) const;
  // Writes a list pin's variable; the caller checked that the pin has one.
  void setListEntry(std::size_t pin, std::int16_t entry);

  // Sample rate, block size, then open, at clock 0 with the buffers as they are.
  void open(float sampleRate);
  // A sample rate command after open, between processing calls, as a host
  // sends one when its own rate changes.
  void setSampleRate(float sampleRate);
  void beginBlock(std::int32_t startClock);
  // An event of any type for host pin `hostPin`, which need not exist; a
  // status event wakes the module.
  void sendEvent(std::int32_t type, std::int32_t value1, std::int32_t value2, std::int32_t hostPin,
                 std::int32_t offset);
  // A status event for input `pin` (description order), which must take a host pin.
  void sendStatus(std::size_t pin, PinStatus status, std::int32_t offset);
  // Processes `count` samples from buffer offset `offset`, or holds the outputs while asleep.
  void process(std::int32_t offset, std::int32_t count);

  bool asleep() const { return sleeping; }
  // Inside a processing call, and that call's offset and count.
  bool processing() const { return callRunning; }
  std::int32_t callOffset() const { return runningOffset; }
  std::int32_t callCount() const { return runningCount; }
  const Counts& counts() const { return tally; }
  // Every guard sample still holds its pattern.
  bool guardsIntact() const;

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
  BufferLayout layout;
  InstanceWatcher* watcher = nullptr;
  std::vector<PinInfo> pinInfo;
  std::vector<void*> variables;            // by description
  std::vector<std::size_t> inputs, outputs, lists, hostPins;
  std::vector<std::vector<float>> buffers; // by description: guards, block, guards; empty unless audio
  std::vector<std::size_t> bufferOf;       // by description: whose buffer the pin uses
  std::vector<float> held;                 // by description: what an audio output holds
  std::int32_t blockStart = 0;
  std::int32_t clock = 0;
  bool sleeping = false;
  bool callRunning = false;
  std::int32_t runningOffset = 0;
  std::int32_t runningCount = 0;
  Counts tally;
};
