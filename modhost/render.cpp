/*
 * Plans which pins carry the input file and the output, then drives one HostedInstance per
 * channel, block by block. planRender picks the first free audio input and output and gathers the
 * starting values of the other inputs. Renderer holds those values per pin. Its run reads a block,
 * splits it at the pin changes falling in it and at the input's status change, processes each
 * instance over the pieces, and writes the output pin's samples interleaved. nextChange and the
 * held levels and entries are shared by all channels and advance only after every channel has
 * processed the block.
 */
#include "render.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "host_kit/failure.h"

namespace {

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN equals an identical NaN, unlike ==.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What an upstream file player reports for one channel.
struct StreamState {
  float last = 0.0f; // the sample before the block; silence before the first
  PinStatus status = PinStatus::Static;
};

// The status event, if any, that the player sends within a block of `count`
// samples; `offset` receives its position.
bool streamEvent(StreamState& stream, const float* samples, std::int32_t count,
                 std::int32_t& offset) {
  // moving becomes the first sample differing from the one before the block; later differences
  // inside the block do not matter.
  std::int32_t moving = 0;
  while (moving < count && sameBits(samples[moving], stream.last)) ++moving;
  bool event = false;
  // A Streaming input turns Static only when the whole block equals the sample before it, at
  // offset 0; for example, last 0.0 with a Static block 0, 0, 0.5 turns Streaming at offset 2.
  if (stream.status == PinStatus::Streaming && moving == count) {
    stream.status = PinStatus::Static;
    offset = 0;
    event = true;
  } else if (stream.status == PinStatus::Static && moving < count) {
    stream.status = PinStatus::Streaming;
    offset = moving;
    event = true;
  }
  // An empty block leaves last as it was.
  if (count > 0) stream.last = samples[count - 1];
  return event;
}

class Renderer {
public:
  // Pin layout is read from instances[0], so channels must be at least 1; every instance comes
  // from the same library.
  Renderer(const ModuleLibrary& library, const RenderPlan& plan, std::uint16_t channels)
      : plan(plan), channels(channels), streams(channels) {
    for (std::uint16_t c = 0; c < channels; ++c)
      instances.push_back(std::make_unique<HostedInstance>(library, plan.blockSize, plan.grantSleep));
    const std::size_t pinCount = instances[0]->pins().size();
    levels.assign(pinCount, 0.0f);
    entries.assign(pinCount, 0);
    hostSets.assign(pinCount, false);
    // Changes at frame 0 are folded into the starting values, so they are in place before open and
    // send no OneChange event; nextChange then skips them.
    for (const PinValue& value : plan.values) hold(value);
    while (nextChange < plan.changes.size() && plan.changes[nextChange].frame == 0)
      hold(plan.changes[nextChange++].value);
    // List entries are set once here and later only at their changes; audio levels are written
    // into the buffers each block by fillBuffers.
    for (auto& instance : instances)
      for (std::size_t pin = 0; pin < pinCount; ++pin)
        if (hostSets[pin] && instance->pins()[pin].isList()) instance->setListEntry(pin, entries[pin]);
  }

  RenderTotals run(float sampleRate, const ReadFrames& read, const WriteFrames& write,
                   const ReportProgress& progress) {
    // Both buffers hold one block of interleaved frames, blockSize × channels floats.
    const auto blockSamples = static_cast<std::size_t>(plan.blockSize) * channels;
    std::vector<float> in(blockSamples), out(blockSamples);
    RenderTotals totals;
    bool opened = false;
    for (;;) {
      const std::int32_t count = read(in.data(), plan.blockSize);
      if (count <= 0) break;
      // frames is 64-bit, so the sum cannot overflow; the check keeps start, passed as int32,
      // below 2^31.
      if (totals.frames + count > std::numeric_limits<std::int32_t>::max())
        throw HostFailure(Failure::Input, "the input is longer than the host's sample clock can count");
      const auto start = static_cast<std::int32_t>(totals.frames);
      // The block's changes are [firstChange, nextChange): every change before start + count,
      // relying on changes being ordered by frame.
      const std::size_t firstChange = nextChange;
      while (nextChange < plan.changes.size() && plan.changes[nextChange].frame < start + count)
        ++nextChange;
      for (std::uint16_t c = 0; c < channels; ++c)
        fillBuffers(*instances[c], c, in.data(), count, start, firstChange);
      // Instances open once, after the first block's buffers are filled and before their first
      // process call.
      if (!opened)
        for (auto& instance : instances) instance->open(sampleRate);
      opened = true;
      for (std::uint16_t c = 0; c < channels; ++c) {
        HostedInstance& instance = *instances[c];
        processBlock(instance, streams[c], count, start, firstChange);
        const float* output = instance.buffer(plan.outputPin);
        // De-interleaving in reverse: channel c's output goes to every channels-th float from c.
        for (std::int32_t i = 0; i < count; ++i) out[static_cast<std::size_t>(i) * channels + c] = output[i];
      }
      // The block's changes are held only after all channels are filled and processed, so each
      // channel starts the block from the same levels; the next block starts from the last
      // change's value.
      for (std::size_t i = firstChange; i < nextChange; ++i) hold(plan.changes[i].value);
      write(out.data(), count);
      totals.frames += count;
      progress(totals.frames);
    }
    // Counts are summed after the last block, over all instances.
    for (const auto& instance : instances) {
      const HostedInstance::Counts& counts = instance->counts();
      totals.counts.calls += counts.calls;
      totals.counts.statusRequests += counts.statusRequests;
      totals.counts.sleepRequests += counts.sleepRequests;
      totals.counts.routineChanges += counts.routineChanges;
    }
    return totals;
  }

private:
  // Stores both fields whatever the pin's kind; readers use only the field that kind needs.
  void hold(const PinValue& value) {
    levels[value.pin] = value.level;
    entries[value.pin] = value.entry;
    hostSets[value.pin] = true;
  }

  // The channel's samples into the input pin; each held audio pin's level,
  // changing where the block's changes change it.
  void fillBuffers(HostedInstance& instance, std::uint16_t channel, const float* in,
                   std::int32_t count, std::int32_t start, std::size_t firstChange) {
    float* input = instance.buffer(plan.inputPin);
    for (std::int32_t i = 0; i < count; ++i) input[i] = in[static_cast<std::size_t>(i) * channels + channel];
    for (std::size_t pin = 0; pin < levels.size(); ++pin) {
      if (!hostSets[pin] || !instance.pins()[pin].isAudio()) continue;
      float* buffer = instance.buffer(pin);
      // Example: start 1024, count 1024 and a change at frame 1500 fill samples 0 to 475 with the
      // held level and 476 onward with the new one; a later change to the same pin overwrites from
      // its own frame, since changes are in frame order.
      std::fill_n(buffer, count, levels[pin]);
      for (std::size_t i = firstChange; i < nextChange; ++i)
        if (plan.changes[i].value.pin == pin)
          std::fill(buffer + (plan.changes[i].frame - start), buffer + count, plan.changes[i].value.level);
    }
  }

  // Calls the instance between the block's events: the player's status
  // change, then the pin changes, each at its sample.
  void processBlock(HostedInstance& instance, StreamState& stream, std::int32_t count,
                    std::int32_t start, std::size_t firstChange) {
    // The instance's clock is the block's first frame, which is why frames must fit int32.
    instance.beginBlock(start);
    std::int32_t streamOffset = 0;
    const bool streamChanges = streamEvent(stream, instance.buffer(plan.inputPin), count, streamOffset);
    // Split points within the block, sorted and deduplicated so a status change and pin changes at
    // one sample share a split.
    std::vector<std::int32_t> stops;
    if (streamChanges) stops.push_back(streamOffset);
    for (std::size_t i = firstChange; i < nextChange; ++i)
      stops.push_back(static_cast<std::int32_t>(plan.changes[i].frame - start));
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());

    std::int32_t done = 0;
    // A stop at 0 gives a zero-length process call first; for example, stops 0 and 300 in a block
    // of 1024 give process(0,0), process(0,300), then process(300,724).
    for (std::int32_t stop : stops) {
      instance.process(done, stop - done);
      done = stop;
      // The event is sent after processing up to stop, so it applies from that sample on.
      if (streamChanges && stop == streamOffset) instance.sendStatus(plan.inputPin, stream.status, stop);
      for (std::size_t i = firstChange; i < nextChange; ++i) {
        const PinChange& change = plan.changes[i];
        if (change.frame - start != stop) continue;
        const PinInfo& pin = instance.pins()[change.value.pin];
        // An audio pin's new level is already in its buffer from fillBuffers; here only list
        // entries are written, and OneChange goes only to pins with a hostIndex.
        if (pin.isList()) instance.setListEntry(change.value.pin, change.value.entry);
        if (pin.hostIndex >= 0) instance.sendStatus(change.value.pin, PinStatus::OneChange, stop);
      }
    }
    instance.process(done, count - done);
  }

  const RenderPlan& plan;
  const std::uint16_t channels;
  std::vector<std::unique_ptr<HostedInstance>> instances;
  // One StreamState per channel, indexed like instances.
  std::vector<StreamState> streams;
  std::vector<float> levels;         // by pin: the level an audio pin holds at the block's start
  std::vector<std::int16_t> entries; // by pin: the entry a list pin holds
  std::vector<bool> hostSets;        // by pin: the host sets its value
  std::size_t nextChange = 0;        // the first change not yet reached
};

} // namespace

std::size_t firstAudioInput(const std::vector<PinInfo>& pins) {
  for (std::size_t pin = 0; pin < pins.size(); ++pin)
    if (pins[pin].isAudio() && pins[pin].isInput()) return pin;
  return pins.size();
}

RenderPlan planRender(const std::vector<PinInfo>& pins, const std::vector<PinValue>& userValues,
                      std::vector<PinChange> changes, std::int32_t blockSize, bool grantSleep) {
  RenderPlan plan;
  plan.blockSize = blockSize;
  plan.grantSleep = grantSleep;
  // Pins the user names by a value or a change; a named audio input never carries the input file.
  std::vector<bool> named(pins.size(), false);
  for (const PinValue& value : userValues) named[value.pin] = true;
  for (const PinChange& change : changes) named[change.value.pin] = true;

  // The first audio pin of that direction that the user leaves free; pins.size() for none.
  const auto firstFreeAudio = [&](bool input) {
    for (std::size_t pin = 0; pin < pins.size(); ++pin)
      if (pins[pin].isAudio() && pins[pin].isInput() == input && !named[pin]) return pin;
    return pins.size();
  };
  plan.inputPin = firstFreeAudio(true);
  plan.outputPin = firstFreeAudio(false);
  // No free audio input: a Pin failure when the module has audio inputs the user took, NotAModule
  // when it has none.
  if (plan.inputPin == pins.size()) {
    const std::size_t usual = firstAudioInput(pins);
    if (usual != pins.size())
      throw HostFailure(Failure::Pin, "every audio input is set by --pin or automation; leave one free for the "
                                      "input file, which feeds " + pins[usual].name + " when " + pins[usual].name +
                                      " is free");
    throw HostFailure(Failure::NotAModule, "the module has no audio input to carry the input file");
  }
  if (plan.outputPin == pins.size())
    throw HostFailure(Failure::NotAModule, "the module has no audio output to write");

  // Starting values for every other input the host can set, audio pins and list pins with
  // hasVariable, at their defaults.
  for (std::size_t pin = 0; pin < pins.size(); ++pin)
    if (pin != plan.inputPin && pins[pin].isInput() &&
        (pins[pin].isAudio() || (pins[pin].isList() && pins[pin].hasVariable)))
      plan.values.push_back(defaultPinValue(pins, pin));
  // User values replace those defaults in place; a pin named only by a change keeps its default
  // until the change.
  for (const PinValue& value : userValues)
    for (PinValue& start : plan.values)
      if (start.pin == value.pin) start = value;
  plan.changes = std::move(changes);
  return plan;
}

RenderTotals render(const ModuleLibrary& library, const RenderPlan& plan, std::uint16_t channels,
                    float sampleRate, const ReadFrames& read, const WriteFrames& write,
                    const ReportProgress& progress) {
  return Renderer(library, plan, channels).run(sampleRate, read, write, progress);
}
