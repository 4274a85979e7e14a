#pragma once
// The host's side of the boundary: the calling convention of every function that
// crosses it, the callback through which a module reaches its host, and the
// numbered requests a module makes through it.

#include <cstdint>

// Every function the host calls, and the host callback, use the C calling
// convention of a 32-bit process: arguments on the stack, caller cleans up.
#if defined(_WIN32)
#define MODULE_ABI __cdecl
#elif defined(__i386__)
#define MODULE_ABI __attribute__((cdecl))
#else
#define MODULE_ABI
#endif

struct ModuleRecord;

// The host's function, handed to makeModule. The module passes its own record
// first, then a HostRequest number; floatValue is always 0.0. May be null, in
// which case every request yields 0.
using HostCallback = std::intptr_t(MODULE_ABI*)(ModuleRecord* record, std::int32_t opcode,
                                                std::int32_t index, std::int32_t value,
                                                void* pointer, float floatValue);

enum class HostRequest : std::int32_t {
  SetPinStatus = 0,           // index: pin, value: PinStatus, pointer: sample clock
  GetSampleClock = 3,         // result: the current sample clock
  GetPinBuffer = 7,           // index: pin; result: address of its float buffer
  GetBufferStartClock = 8,    // index: pin; result: clock of its buffer's first sample
  Sleep = 10,                 // the module's output has settled
  GetPinCount = 14,           // result: pins the host holds for the instance
  ProcessRoutineChanged = 22, // record.processEntry already holds the new routine
};
