#pragma once
// The render loop: one module instance per channel, driven block by block as
// a host drives it, between a source and a sink of interleaved frames.
//
// Each instance's input pin carries its channel, and the pin's status follows
// the samples as an upstream file player reports it: Streaming from the sample
// where they move, Static from the start of a block in which they hold still.
// The other input pins hold their values; a change splits the block at its
// sample, where the host writes the new value and sends the pin a OneChange
// status event. The output pin's samples go to the sink.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "modhost/automation.h"
#include "host_kit/hosted_instance.h"
#include "host_kit/module_library.h"
#include "modhost/pin_values.h"

struct RenderPlan {
  std::int32_t blockSize = 1024;
  bool grantSleep = true;
  std::size_t inputPin = 0;       // the audio input that carries the channel
  std::size_t outputPin = 0;      // the audio output that goes to the sink
  std::vector<PinValue> values;   // the starting value of every other input pin the host sets
  std::vector<PinChange> changes; // ordered by frame
};

// The module's first audio input, which the input file feeds unless the user
// sets it; pins.size() for none.
std::size_t firstAudioInput(const std::vector<PinInfo>& pins);

// The plan for `pins`: the input is the first audio input that neither
// `userValues` nor `changes` set, the output the first audio output; the other
// input pins start at their defaults, overridden by `userValues`.
// HostFailure(NotAModule) when the module has no such input or output,
// HostFailure(Pin) naming its first audio input when the user sets every one.
RenderPlan planRender(const std::vector<PinInfo>& pins, const std::vector<PinValue>& userValues,
                      std::vector<PinChange> changes, std::int32_t blockSize, bool grantSleep);

// The most channels a render takes, a module instance each: as many as the
// largest multichannel files carry (seventh-order Ambisonics; 22.2 surround
// has 24), so that a header cannot make a render of thousands of instances.
constexpr std::uint16_t maxChannels = 64;

struct RenderTotals {
  std::int64_t frames = 0;
  HostedInstance::Counts counts; // summed over the instances
};

// Fills `interleaved` with up to `maxFrames` frames; the number filled, 0 at the end.
using ReadFrames = std::function<std::int32_t(float* interleaved, std::int32_t maxFrames)>;
using WriteFrames = std::function<void(const float* interleaved, std::int32_t frameCount)>;
// Called after each block with the frames rendered so far.
using ReportProgress = std::function<void(std::int64_t frames)>;

// Renders every frame `read` gives through instances of the library's module
// at `sampleRate`. Throws what the instances, `read` and `write` throw, and
// HostFailure(Input) when the input outgrows the host's 32-bit sample clock.
RenderTotals render(const ModuleLibrary& library, const RenderPlan& plan, std::uint16_t channels,
                    float sampleRate, const ReadFrames& read, const WriteFrames& write,
                    const ReportProgress& progress);
