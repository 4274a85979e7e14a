/*
 * Implements HostedInstance, with every call into the module wrapped in an EntryWatch. The
 * constructor lays out the audio buffers and writes their addresses into the pins' variables.
 * sendEvent and process set the clock that the module's requests are answered with. callback
 * routes each request through answer and then to the watcher. The watch switch and the recorded
 * mode changes are file-level state shared by every instance in the process.
 */
#include "hosted_instance.h"

#include <algorithm>
#include <cstring>

namespace {

// guardsIntact compares these bits with memcmp, since a NaN never compares equal even to itself.
constexpr std::uint32_t guardBits = 0x7FC0DEADu; // a NaN no arithmetic produces

// memcpy gives the float exactly these bits.
float guardValue() {
  float value;
  std::memcpy(&value, &guardBits, sizeof value);
  return value;
}

// Process-wide; each EntryWatch reads it once, when it is made.
bool watchingModeChanges = false;
ModeChanges modeChanges;

// Held across one call into the module through `entry`: while mode changes
// are watched, when the call leaves the thread's floating-point control
// changed, gives the thread its own back and notes the call.
class EntryWatch {
public:
  // `watching` is captured here, so the destructor checks only if the constructor read `before`,
  // even if the switch changes during the call.
  explicit EntryWatch(const char* entry) : entry(entry), watching(watchingModeChanges) {
    if (watching) before = readFloatingPointControl();
  }
  ~EntryWatch() {
    if (!watching) return;
    const FloatingPointControl after = readFloatingPointControl();
    // sameControl ignores MXCSR's exception flags.
    if (before.sameControl(after)) return;
    writeFloatingPointControl(before);
    // Every change is counted, but only the first one's entry and control are kept.
    if (modeChanges.count++ == 0) {
      modeChanges.firstEntry = entry;
      modeChanges.before = before;
      modeChanges.after = after;
    }
  }
  EntryWatch(const EntryWatch&) = delete;
  EntryWatch& operator=(const EntryWatch&) = delete;

private:
  const char* entry;
  bool watching;
  FloatingPointControl before{};
};

} // namespace

void watchModeChanges(bool on) { watchingModeChanges = on; }

const ModeChanges& modeChangesSeen() { return modeChanges; }

void forgetModeChanges() { modeChanges = {}; }

HostedInstance::HostedInstance(const ModuleLibrary& library, std::int32_t blockSize, bool grantSleep,
                               BufferLayout layout, std::int32_t typeIndex, std::int32_t kind)
    : library(library), blockSize(blockSize), grantSleep(grantSleep), layout(layout) {
  {
    // If makeInstance throws, no record exists to close. A throw while reading the pins closes the
    // record first, because the destructor does not run when a constructor throws.
    const EntryWatch watch("makeModule");
    record = makeInstance(library, callback, this, typeIndex, kind);
  }
  try {
    const EntryWatch watch("the dispatch entry (pin descriptions)");
    pinInfo = readPinDescriptions(record, variables);
  } catch (...) {
    close();
    throw;
  }
  // Non-audio pins keep an empty buffer; `held` has one slot per description.
  buffers.resize(pinInfo.size());
  held.assign(pinInfo.size(), 0.0f);
  for (std::size_t pin = 0; pin < pinInfo.size(); ++pin) {
    // Each pin starts on its own buffer; only the in-place case below redirects one.
    bufferOf.push_back(pin);
    const PinInfo& info = pinInfo[pin];
    if (info.hostIndex >= 0) hostPins.push_back(pin);
    if (info.isList() && info.isInput() && info.hasVariable) lists.push_back(pin);
    if (!info.isAudio()) continue;
    (info.isInput() ? inputs : outputs).push_back(pin);
    // Guards, then blockSize zeros, then guards: with 16 guard samples and a block of 64, the
    // vector holds 96 samples and the block is 16 to 79.
    buffers[pin].assign(layout.guardSamples, guardValue());
    buffers[pin].resize(layout.guardSamples + static_cast<std::size_t>(blockSize), 0.0f);
    buffers[pin].resize(2 * layout.guardSamples + static_cast<std::size_t>(blockSize), guardValue());
  }
  // Only the first input and output pair up. The input's own buffer stays allocated, and its
  // guards are still checked.
  if (layout.inPlace && !inputs.empty() && !outputs.empty()) bufferOf[inputs[0]] = outputs[0];
  for (std::size_t pin = 0; pin < pinInfo.size(); ++pin) {
    // Null for non-audio pins, and the shared output's address for an in-place input; the
    // pointer's bytes go straight into the module's variable.
    float* address = buffer(pin);
    if (address != nullptr && variables[pin] != nullptr) std::memcpy(variables[pin], &address, sizeof address);
  }
}

HostedInstance::~HostedInstance() {
  watcher = nullptr; // closing is not watched: the watcher may be gone already
  close();
}

void HostedInstance::close() {
  // Clearing the record afterwards means the Close command is sent at most once.
  if (record != nullptr) {
    const EntryWatch watch("the dispatch entry (close)");
    dispatch(record, DispatchOpcode::Close);
  }
  record = nullptr;
}

std::size_t HostedInstance::pinAtHostIndex(std::int32_t hostIndex) const {
  // A negative or too large index yields pins().size().
  if (hostIndex < 0 || static_cast<std::size_t>(hostIndex) >= hostPins.size()) return pinInfo.size();
  return hostPins[static_cast<std::size_t>(hostIndex)];
}

float* HostedInstance::buffer(std::size_t pin) {
  std::vector<float>& samples = buffers[bufferOf[pin]];
  // The block starts after the leading guards.
  return samples.empty() ? nullptr : samples.data() + layout.guardSamples;
}

const float* HostedInstance::buffer(std::size_t pin) const {
  return const_cast<HostedInstance*>(this)->buffer(pin);
}

void HostedInstance::setListEntry(std::size_t pin, std::int16_t entry) {
  // Exactly two bytes are written.
  std::memcpy(variables[pin], &entry, sizeof entry);
}

void HostedInstance::open(float sampleRate) {
  // The module sees the sample rate, then the block size, then open.
  setSampleRate(sampleRate);
  {
    const EntryWatch watch("the dispatch entry (block size)");
    dispatch(record, DispatchOpcode::SetBlockSize, blockSize);
  }
  const EntryWatch watch("the dispatch entry (open)");
  dispatch(record, DispatchOpcode::Open);
}

void HostedInstance::setSampleRate(float sampleRate) {
  const EntryWatch watch("the dispatch entry (sample rate)");
  dispatch(record, DispatchOpcode::SetSampleRate, 0, sampleRate);
}

void HostedInstance::beginBlock(std::int32_t startClock) {
  blockStart = startClock;
  clock = startClock;
}

void HostedInstance::sendEvent(std::int32_t type, std::int32_t value1, std::int32_t value2,
                               std::int32_t hostPin, std::int32_t offset) {
  // Set before delivery, so a clock request made while the event is handled answers this event's
  // clock.
  clock = blockStart + offset;
  // Any status event wakes the module, even one for a host pin that does not exist.
  if (type == static_cast<std::int32_t>(EventType::PinStatus)) sleeping = false;
  const ModuleEvent event{clock, type, value1, value2, static_cast<std::uint32_t>(hostPin), 0};
  {
    const EntryWatch watch("the event entry");
    record->eventEntry(record->moduleObject, &event);
  }
  if (watcher != nullptr) watcher->eventDelivered(*this, event);
}

void HostedInstance::sendStatus(std::size_t pin, PinStatus status, std::int32_t offset) {
  sendEvent(static_cast<std::int32_t>(EventType::PinStatus), static_cast<std::int32_t>(status), 0,
            pinInfo[pin].hostIndex, offset);
}

void HostedInstance::process(std::int32_t offset, std::int32_t count) {
  clock = blockStart + offset;
  // Read before the call, since a sleep request inside it may set `sleeping`.
  const bool called = !sleeping;
  if (sleeping) {
    // The module is not called and the call is not counted; each output repeats its held sample
    // over the range.
    for (std::size_t pin : outputs) std::fill_n(buffer(pin) + offset, count, held[pin]);
  } else {
    ++tally.calls;
    if (watcher != nullptr) watcher->callBegins(*this, offset, count);
    runningOffset = offset;
    runningCount = count;
    // Lets a watcher's requestAnswered tell whether a request came inside a call.
    callRunning = true;
    {
      const EntryWatch watch("the processing entry");
      record->processEntry(record->moduleObject, offset, count);
    }
    callRunning = false;
    // A zero count leaves the held samples as they were.
    if (count > 0)
      for (std::size_t pin : outputs) held[pin] = buffer(pin)[offset + count - 1];
  }
  if (watcher != nullptr) watcher->processed(*this, offset, count, called);
}

bool HostedInstance::guardsIntact() const {
  for (const std::vector<float>& samples : buffers) {
    // Both guard regions of every audio buffer are checked, including an in-place input's unused
    // one.
    if (samples.empty()) continue;
    const auto intact = [](float sample) { return std::memcmp(&sample, &guardBits, sizeof sample) == 0; };
    const auto after = samples.end() - static_cast<std::ptrdiff_t>(layout.guardSamples);
    if (!std::all_of(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(layout.guardSamples), intact) ||
        !std::all_of(after, samples.end(), intact))
      return false;
  }
  return true;
}

std::intptr_t MODULE_ABI HostedInstance::callback(ModuleRecord* record, std::int32_t opcode,
                                                  std::int32_t index, std::int32_t value, void*, float) {
  // hostData is this object, handed to makeInstance as the host data.
  auto& self = *static_cast<HostedInstance*>(record->hostData);
  // Only opcode and index shape the answer; `value` reaches the watcher alone.
  const std::intptr_t result = self.answer(opcode, index);
  if (self.watcher != nullptr) self.watcher->requestAnswered(self, opcode, index, value, result);
  return result;
}

std::intptr_t HostedInstance::answer(std::int32_t opcode, std::int32_t index) {
  switch (static_cast<HostRequest>(opcode)) {
  case HostRequest::SetPinStatus:
    ++tally.statusRequests;
    return 0;
  case HostRequest::GetSampleClock:
    // The clock of the latest event or processing call.
    return clock;
  case HostRequest::GetPinBuffer: {
    const std::size_t pin = pinAtHostIndex(index);
    // Zero for an unknown host index, and also for a pin that is not audio, whose buffer is null.
    return pin < pinInfo.size() ? reinterpret_cast<std::intptr_t>(buffer(pin)) : 0;
  }
  case HostRequest::GetBufferStartClock:
    return blockStart;
  case HostRequest::Sleep:
    ++tally.sleepRequests;
    // Takes effect after the running call returns: the next process() holds the outputs.
    if (grantSleep) sleeping = true;
    return 0;
  case HostRequest::GetPinCount:
    return static_cast<std::intptr_t>(hostPins.size());
  case HostRequest::ProcessRoutineChanged:
    ++tally.routineChanges;
    return 0;
  }
  // Any other opcode is answered 0.
  return 0;
}
