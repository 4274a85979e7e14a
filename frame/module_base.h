#pragma once
// ModuleBase: what every module instance needs to live in the host. The host
// holds the address of the embedded ModuleRecord and drives the instance
// through its three entries; each entry forwards to a virtual operation whose
// default here is harmless, and a module type overrides only what it needs.

#include <cstddef>
#include <cstdint>

#include "dsp/floating_point_mode.h"
#include "host.h"
#include "module_event.h"
#include "pin.h"

class ModuleBase;

// Called by the host through record.processEntry with the instance (the
// record's moduleObject word), a buffer offset and a sample count in samples.
using ProcessRoutine = void(MODULE_ABI*)(ModuleBase* module, std::int32_t bufferOffset,
                                         std::int32_t sampleCount);
using DispatchEntry = std::intptr_t(MODULE_ABI*)(ModuleRecord* record, std::int32_t opcode,
                                                 std::int32_t index, std::int32_t value,
                                                 void* pointer, float floatValue);
using EventEntry = void(MODULE_ABI*)(ModuleBase* module, const ModuleEvent* event);

// The frame's own routine: does nothing. Installed until a module installs its own.
void MODULE_ABI processNothing(ModuleBase* module, std::int32_t bufferOffset,
                               std::int32_t sampleCount);

constexpr std::uint32_t moduleRecordMagic = 0x5345507B; // bytes 7B 50 45 53

// Embedded in every instance and alive exactly as long as it; the host reads it.
struct ModuleRecord {
  std::uint32_t magic;
  std::int32_t version;          // 1
  void* hostData;                // makeModule's fourth argument, never read by the module
  ModuleBase* moduleObject;      // the instance embedding this record
  std::uint32_t reserved1;
  DispatchEntry dispatchEntry;
  ProcessRoutine processEntry;   // always equal to the instance's descriptor routine
  EventEntry eventEntry;
  std::uint32_t reserved2[4];
};

#if UINTPTR_MAX == UINT32_MAX // the host is a 32-bit process
static_assert(sizeof(ModuleRecord) == 48);
static_assert(offsetof(ModuleRecord, magic) == 0);
static_assert(offsetof(ModuleRecord, version) == 4);
static_assert(offsetof(ModuleRecord, hostData) == 8);
static_assert(offsetof(ModuleRecord, moduleObject) == 12);
static_assert(offsetof(ModuleRecord, reserved1) == 16);
static_assert(offsetof(ModuleRecord, dispatchEntry) == 20);
static_assert(offsetof(ModuleRecord, processEntry) == 24);
static_assert(offsetof(ModuleRecord, eventEntry) == 28);
static_assert(offsetof(ModuleRecord, reserved2) == 32);
#endif

// Names a processing routine. The host can find the instance's descriptor
// through ProcessInfo; what it does with the further words the interface
// does not say. They are compared when switching, so that a descriptor with
// the same routine and other words counts as a change; every descriptor this
// frame makes (processRoutine) holds 0 in all three.
struct ProcessDescriptor {
  ProcessRoutine routine;
  std::uint32_t extra1;
  std::uint32_t extra2;
  std::uint32_t extra3;
};

#if UINTPTR_MAX == UINT32_MAX // the host is a 32-bit process
static_assert(sizeof(ProcessDescriptor) == 16);
static_assert(offsetof(ProcessDescriptor, routine) == 0);
static_assert(offsetof(ProcessDescriptor, extra1) == 4);
static_assert(offsetof(ProcessDescriptor, extra2) == 8);
static_assert(offsetof(ProcessDescriptor, extra3) == 12);
#endif

// One record for the whole library, rewritten by every GetProcessInfo command;
// its words hold only until the next such command to any instance.
struct ProcessInfo {
  std::int32_t one;                      // 1
  std::int32_t descriptorSize;           // sizeof(ProcessDescriptor)
  const ProcessDescriptor* descriptor;   // of the instance that was asked
  std::int32_t zero;                     // 0
};

#if UINTPTR_MAX == UINT32_MAX // the host is a 32-bit process
static_assert(sizeof(ProcessInfo) == 16);
static_assert(offsetof(ProcessInfo, one) == 0);
static_assert(offsetof(ProcessInfo, descriptorSize) == 4);
static_assert(offsetof(ProcessInfo, descriptor) == 8);
static_assert(offsetof(ProcessInfo, zero) == 12);
#endif

// The frame's entry for a module's processing routine: `routine` is a member
// function (bufferOffset, sampleCount) of a class derived from ModuleBase. The
// entry recovers the instance and runs the routine in the default
// floating-point mode, giving the host its own mode back afterwards.
template <class Module>
Module& routineOwner(void (Module::*)(std::int32_t, std::int32_t), ModuleBase* module) {
  return *static_cast<Module*>(module);
}

template <auto routine>
void MODULE_ABI routineEntry(ModuleBase* module, std::int32_t bufferOffset, std::int32_t sampleCount) {
  const DefaultFloatingPointMode mode;
  (routineOwner(routine, module).*routine)(bufferOffset, sampleCount);
}

// The descriptor a module installs with setProcessRoutine for `routine`.
template <auto routine>
constexpr ProcessDescriptor processRoutine() {
  return {routineEntry<routine>, 0, 0, 0};
}

// The host's commands through the dispatch entry. Any other opcode is
// answered with 0 and changes nothing.
enum class DispatchOpcode : std::uint32_t {
  Open = 0,              // create the pins and start; before the first processing call
  Close = 1,             // close and destroy the instance; the record is gone on return
  SetSampleRate = 2,     // the rate in the float argument; before or after open
  SetBlockSize = 3,      // the largest sample count of a call, in the value argument; any time
  GetPinDescription = 6, // fill the pointed-to PinDescription for description `index`
  Command8 = 8,          // the interface does not say what it asks; index may carry a number
  Command12 = 12,        // the interface does not say what it asks; value, index and pointer passed on
  GetProcessInfo = 13,   // where the instance's ProcessDescriptor is (ProcessInfo)
};

// An instance is made only by makeModule and destroyed only by its own Close
// command. The host holds the addresses of its record and pin variables, so it
// is never copied or moved. Calls into one instance never overlap.
class ModuleBase {
protected:
  virtual ~ModuleBase(); // only through DispatchOpcode::Close

public:
  ModuleBase(HostCallback callback, void* hostData);
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // Virtual operations, in the order of their slots after the destructor.
  // Every one is called on the host's thread through one of the record's
  // entries, never two at once for one instance, and runs in the default
  // floating-point mode. The defaults are harmless: a module type overrides
  // only what it needs.

  // A status event for one of the module's pins: called by Pin::statusChanged
  // while the pin holds the new status (getStatus), after open, between
  // processing calls. A OneChange falls back to Static once this returns.
  virtual void onPinStatusChange(Pin& pin);
  // Every event, as the event entry delivers it: status events go to their
  // pin, Data events to onDataEvent, CallRoutine events to onCallRoutine.
  // The event is the host's and lives only during the call.
  virtual void handleEvent(const ModuleEvent& event);
  // Every command, as the dispatch entry delivers it (DispatchOpcode).
  virtual std::intptr_t dispatch(std::int32_t opcode, std::int32_t index, std::int32_t value,
                                 void* pointer, float floatValue);
  // The Open command, after the sample rate and block size commands (a host
  // may send those again later): creates the pins from the pin descriptions,
  // replacing any earlier ones. A module type calls it first in its own open,
  // then installs its routine and readies its signal path.
  virtual void open();
  // The Close command, just before the instance is destroyed; the pins still
  // exist. Opened or not, every instance is closed exactly once.
  virtual void close() {}
  // The SetSampleRate command, before or after open, as often as the host
  // likes; the default stores the rate. A module type that tunes on the rate
  // decides whether a change after open retunes (it may keep the rate it took
  // at open), and does so here.
  virtual void setSampleRate(float rate) { sampleRate = rate; }
  // The SetBlockSize command, any time: the largest sample count the host
  // will pass to one processing call from then on. The default stores it.
  virtual void setBlockSize(std::int32_t size) { blockSize = size; }
  // The last rate and block size the host set: 44100 and 1024 until it does.
  virtual float getSampleRate() const { return sampleRate; }
  virtual std::int32_t getBlockSize() const { return blockSize; }
  // Fills the caller's record for description `index`: by open, and by the
  // GetPinDescription command at any time, opened or not. Writes only the
  // fields that apply; false, writing nothing, for an index the module does
  // not describe (-1 included).
  virtual bool getPinDescription(std::int32_t index, PinDescription& description);
  // The Command8 command, any time: onCommand8, then onCommand8Index when the
  // index is above 0. What the host asks with it, the interface does not say.
  virtual void onCommand8() {}
  virtual void onCommand8Index(std::int32_t /*index*/) {}
  // A Data event, any time after construction: its time stamp, first integer
  // and the low 16 bits of its second. What the data mean, the interface does
  // not say.
  virtual void onDataEvent(std::int32_t /*timeStamp*/, std::int32_t /*value1*/,
                           std::uint16_t /*value2Low*/) {}
  // The Command12 command, any time, with its value, index and pointer (the
  // host's, valid only during the call). What it asks, the interface does not say.
  virtual void onCommand12(std::int32_t /*value*/, std::int32_t /*index*/, void* /*pointer*/) {}
  // A CallRoutine event: `routine` selects among routines the module type
  // registered itself; never an address taken from the host.
  virtual void onCallRoutine(std::uint32_t /*routine*/) {}

  ModuleRecord& getRecord() { return record; }
  const ProcessDescriptor& getProcessDescriptor() const { return processDescriptor; }

  // The one way to reach the host, from any operation or routine; 0 without
  // a call when there is no callback.
  std::intptr_t callHost(HostRequest request, std::int32_t index = 0, std::int32_t value = 0,
                         void* pointer = nullptr, float floatValue = 0.0f);
  // The host's current sample clock (HostRequest::GetSampleClock): inside a
  // processing call, the clock of the call's first sample.
  std::int32_t sampleClock();

  // The pin at a host pin index, or null for an index no description bound
  // (and before open). Pins live until the next open or the instance's end.
  Pin* getPin(std::int32_t index);

  // Installs a routine; the record follows at once, and the host hears of the
  // change only when the descriptor really differs. Callable from a running
  // routine. A module's own routines come as processRoutine<&Module::routine>(),
  // which run in the default floating-point mode.
  void setProcessRoutine(ProcessDescriptor descriptor);

private:
  void releasePins();

  HostCallback hostCallback;
  ModuleRecord record;
  float sampleRate;
  std::int32_t blockSize;
  Pin* pins;                    // owned; created by open
  std::int32_t pinCount;        // elements of pins
  std::int32_t boundPinCount;   // pins 0 .. boundPinCount-1 were bound by a description
  ProcessDescriptor processDescriptor;
};
