#pragma once
// The deliberately broken modules whose flaws any platform's checks catch:
// each is one DLL on Windows (portable_flaw.cpp, built once per module) and
// is linked into the native validator tests as well, under the sanitizers.
// Each changes one thing about CopyModule; the comment says what.

#include <cmath>
#include <cstdint>
#include <limits>

#include <xmmintrin.h>

#include "tests/validator/broken_modules/copy_module.h"

// Writes NaN as every call's first sample.
class WritesNan final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    if (count > 0) written[0] = std::numeric_limits<float>::quiet_NaN();
  }
};

// Writes one sample past the end of each call, into the next call's samples or
// past the end of the host's buffer.
class OverrunsOutput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override { written[count] = 0.0f; }
};

// Writes a sample just before the samples of every call.
class UnderrunsOutput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t) override { written[-1] = 0.0f; }
};

// Copies In to Out, then scales down the input samples it read: the host's
// input buffer is not the module's to write.
class WritesInput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    float* read = in + (written - out);
    if (read != written)
      for (std::int32_t i = 0; i < count; ++i) read[i] *= 0.5f;
  }
};

// Has a second audio input, Side (host pin 2), and adds 1 to the last sample
// of each call in Side's buffer, unless that is the block's first: a buffer
// that in a modular host is another module's output, changed where a check of
// the first sample alone does not look.
class WritesSideInput final : public CopyModule {
public:
  using CopyModule::CopyModule;
  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index != 2) return CopyModule::getPinDescription(index, description);
    describePin(description, &side, PinDirection::In, PinDatatype::Audio, "Side");
    return true;
  }
  void afterCopy(float* written, std::int32_t count) override {
    const std::ptrdiff_t last = (written - out) + count - 1;
    if (last > 0) side[last] += 1.0f;
  }

private:
  float* side = nullptr; // "Side": written by the host
};

// Clears its output and then copies the input into it again: with one buffer
// for both (in place) the input is gone by then.
class ClearsOutputFirst final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    const float* read = in + (written - out);
    for (std::int32_t i = 0; i < count; ++i) written[i] = 0.0f;
    for (std::int32_t i = 0; i < count; ++i) written[i] = read[i];
  }
};

// Instances that share a count of closed instances: an instance halves its
// output once any other instance has closed since it opened.
class ChangesOthersOnClose final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void open() override {
    CopyModule::open();
    closedAtOpen = closedInstances;
  }
  void close() override { ++closedInstances; }
  void afterCopy(float* written, std::int32_t count) override {
    if (closedInstances != closedAtOpen)
      for (std::int32_t i = 0; i < count; ++i) written[i] *= 0.5f;
  }

private:
  static inline std::int64_t closedInstances = 0; // shared by every instance in the library
  std::int64_t closedAtOpen = 0;
};

// Asks to sleep after every call, whatever it wrote.
class SleepsWhileLoud final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override { callHost(HostRequest::Sleep); }
};

// Asks to sleep in every call once its output is announced settled, even
// while In streams, so the host never calls it again and the input's later
// samples are lost.
class SleepsWhileStreaming final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {
    if (settling()) callHost(HostRequest::Sleep); // whatever In's status
  }
};

// Once its output is announced settled, it copies without telling the cycle
// what it wrote, so that Out stays announced settled however loud it turns.
class StaysSettled final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float*, std::int32_t) override {}

private:
  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override {
    const bool settled = settling();
    return CopyModule::render(offset, count, lastLoud) && !settled;
  }
};

// Once its output has been quiet for more than 1000 samples it writes silence
// for good: after a status change wakes it, it no longer follows its input.
class IgnoresWake final : public CopyModule {
public:
  using CopyModule::CopyModule;
  void afterCopy(float* written, std::int32_t count) override {
    for (std::int32_t i = 0; i < count; ++i) {
      if (stuck) written[i] = 0.0f;
      else quiet = std::fabs(written[i]) > 1e-4f ? 0 : quiet + 1;
      stuck = stuck || quiet > 1000;
    }
  }

private:
  std::int32_t quiet = 0;
  bool stuck = false;
};

// Its silence test is signed: an output sample counts as loud only above
// +0.0001, so a loud negative output counts as quiet, and the module
// announces its output settled, and may sleep, while the output moves. A
// list input, Path (host pin 2), chooses what it writes: its default,
// Through, copies In; each of the nine others writes the difference of
// successive input samples, which for most signals stays too small, or
// changes sign too often, for the fault to show.
class CountsNegativeAsQuiet final : public CopyModule {
public:
  using CopyModule::CopyModule;
  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index != 2) return CopyModule::getPinDescription(index, description);
    describePin(description, &path, PinDirection::In, PinDatatype::List, "Path");
    description.defaultText = "0";
    description.listText = "Through,Edges1,Edges2,Edges3,Edges4,Edges5,Edges6,Edges7,Edges8,Edges9";
    return true;
  }
  void open() override {
    CopyModule::open();
    previous = 0.0f;
  }
  void afterCopy(float* written, std::int32_t count) override {
    if (path == 0) return;
    for (std::int32_t i = 0; i < count; ++i) {
      const float sample = written[i];
      written[i] = sample - previous;
      previous = sample;
    }
  }

private:
  bool render(std::int32_t offset, std::int32_t count, std::int32_t& lastLoud) override {
    if (!CopyModule::render(offset, count, lastLoud)) return false;
    lastLoud = count - 1;
    while (lastLoud >= 0 && !(out[offset + lastLoud] > 1e-4f)) --lastLoud;
    return true;
  }

  std::int16_t path = 0; // "Path": written by the host
  float previous = 0.0f; // In's last sample
};

// Otherwise well behaved, it asks its host for the sample clock while it is
// being made, through the callback it was handed, as a module does that
// expects a host behind every callback: it must pass every test.
class AsksHostWhileMade final : public CopyModule {
public:
  AsksHostWhileMade(HostCallback callback, void* hostData) : CopyModule(callback, hostData) {
    callback(&getRecord(), static_cast<std::int32_t>(HostRequest::GetSampleClock), 0, 0, nullptr, 0.0f);
  }
  void afterCopy(float*, std::int32_t) override {}
};

// Its open sets flush-to-zero and denormals-are-zero on the host's thread
// and leaves them set, as a module that wants fast subnormals might. The
// frame's own entries hand the host back its mode, so it puts an entry of
// its own in front of the frame's dispatch entry.
class LeavesFlushToZero final : public CopyModule {
public:
  LeavesFlushToZero(HostCallback callback, void* hostData) : CopyModule(callback, hostData) {
    frameDispatchEntry = getRecord().dispatchEntry;
    getRecord().dispatchEntry = dispatchEntry;
  }
  void afterCopy(float*, std::int32_t) override {}

private:
  static std::intptr_t MODULE_ABI dispatchEntry(ModuleRecord* record, std::int32_t opcode, std::int32_t index,
                                                std::int32_t value, void* pointer, float floatValue) {
    const std::intptr_t result = frameDispatchEntry(record, opcode, index, value, pointer, floatValue);
    if (opcode == static_cast<std::int32_t>(DispatchOpcode::Open)) _mm_setcsr(_mm_getcsr() | 0x8040u);
    return result;
  }

  static inline DispatchEntry frameDispatchEntry = nullptr;
};
