// libFuzzer target: turns bytes into a session of host commands, pin writes,
// events and processing calls on two vowel filter instances made through
// makeModule, and checks after every step what any host may rely on:
// - the module asks only the requests a host answers, and announces statuses
//   only for its output pin, with a valid status;
// - it never asks to sleep while "In" streams: the host would not call it again;
// - a processing call writes exactly the samples it was given, and leaves the
//   input buffer (unless it is also the output) unchanged;
// - finite, moderate input gives finite, bounded output once the module has
//   had a call to recover from non-finite input;
// - the twin instance, fed the same session with every processing call split
//   in two, gives the same output bit for bit while neither has seen hostile input.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/exports.h"
#include "tests/support/scripted_host.h"

namespace {

// A session ends when its bytes run out; reads past the end give zeros.
class Bytes {
public:
  Bytes(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  bool empty() const { return position >= size; }
  std::uint8_t byte() { return position < size ? data[position++] : 0; }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
  }
  float anyFloat() {
    const std::uint32_t bits = word();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

constexpr std::int32_t capacity = 4096; // samples in each host buffer
constexpr std::int32_t inPin = 0, gainPin = 1, vowelPin = 2, outPin = 3;
constexpr float moderate = 1.0f;      // normal input stays within this
constexpr float outputBound = 1000.0f; // far above any sound gain, far below runaway growth

const float sampleRates[] = {44100.0f, 48000.0f, 1000.0f, 7000.0f, 7596.0f, 11025.0f,
                             96000.0f, 384000.0f, 1234.5678f, 0.0f, -44100.0f, 1e30f,
                             1e-30f, INFINITY, NAN};

constexpr float guard = -7.0f; // written around each call's samples

// Samples a processing call gets: moderate or quiet ones, which every check
// applies to; moderate ones with NaN and infinities among them, from which the
// module must have recovered by the next call; and any bit pattern at all.
enum class Input { Moderate, Quiet, NonFinite, AnyBits };

bool hostile(Input kind) { return kind == Input::NonFinite || kind == Input::AnyBits; }

// Fills `samples` from a small generator seeded by the fuzzer's bytes.
void fillInput(std::vector<float>& samples, Input kind, std::uint32_t seed, std::uint8_t density) {
  std::uint32_t state = seed | 1;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  const float level = kind == Input::Quiet ? 1e-5f : moderate;
  for (float& sample : samples) {
    const std::uint32_t r = next();
    if (kind == Input::AnyBits) {
      std::memcpy(&sample, &r, sizeof sample);
    } else if (kind == Input::NonFinite && (r & 0xFF) < (density & 0x0F)) {
      const float nonFinite[] = {NAN, INFINITY, -INFINITY};
      sample = nonFinite[r >> 8 & 1 ? (r >> 9 & 1) + 1 : 0];
    } else {
      sample = level * (static_cast<float>(static_cast<std::int32_t>(r)) / 2147483648.0f);
    }
  }
}

// A number in 0 .. limit-1 (0 when limit is 0 or less).
std::int32_t below(std::uint32_t word, std::int32_t limit) {
  return limit > 0 ? static_cast<std::int32_t>(word % static_cast<std::uint32_t>(limit)) : 0;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Whether the module retunes, clearing the bank: a vowel from the list at a
// rate it can tune with (finite and above 0).
bool retunes(std::int16_t vowel, float rate) {
  return vowel >= 1 && vowel <= 10 && std::isfinite(rate) && rate > 0.0f;
}

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// One instance and the host's side of it: its buffers and pin variables.
struct Hosted {
  ScriptedHost host;
  RecordDriver driver{nullptr};
  std::vector<float> in = std::vector<float>(capacity);
  std::vector<float> gain = std::vector<float>(capacity);
  std::vector<float> out = std::vector<float>(capacity);
  void* variables[4] = {};
  bool inStreaming = false; // the status last delivered to "In" is Streaming

  bool make() {
    ModuleRecord* record = makeModule(0, 1, ScriptedHost::callback, &host);
    if (record == nullptr) return false;
    driver.record = record;
    for (std::int32_t pin = 0; pin < 4; ++pin) {
      PinDescription description{};
      if (!driver.describe(pin, description)) fail("a pin of the table is not described");
      variables[pin] = description.variable;
    }
    wireBuffers(false);
    return true;
  }
  // The host writes the buffer addresses into the audio pins' variables.
  void wireBuffers(bool inPlace) {
    float* buffers[4] = {in.data(), gain.data(), nullptr, inPlace ? in.data() : out.data()};
    for (std::int32_t pin : {inPin, gainPin, outPin})
      std::memcpy(variables[pin], &buffers[pin], sizeof(float*));
  }
  void setVowel(std::int16_t vowel) { std::memcpy(variables[vowelPin], &vowel, sizeof vowel); }

  // Checks and forgets the requests made since the last look.
  void checkRequests(bool processing) {
    for (const HostCall& call : host.calls) {
      switch (static_cast<HostRequest>(call.opcode)) {
      case HostRequest::SetPinStatus:
        if (call.index != outPin) fail("status announced for a pin other than the output");
        if (call.value < 0 || call.value > 2) fail("status outside Static, OneChange, Streaming");
        break;
      case HostRequest::Sleep:
        if (inStreaming) fail("asked to sleep while In streams");
        break;
      case HostRequest::GetSampleClock:
      case HostRequest::ProcessRoutineChanged:
        break;
      case HostRequest::GetPinCount:
      case HostRequest::GetPinBuffer:
      case HostRequest::GetBufferStartClock:
        if (processing) fail("pin request inside a processing call");
        break;
      default:
        fail("unknown host request");
      }
    }
    host.calls.clear();
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  Hosted whole, split; // split gets every processing call in two parts
  float currentRate = 44100.0f;
  std::int16_t currentVowel = 0;
  if (!whole.make() || !split.make()) return 0;
  bool opened = false;
  float rateAtOpen = 0.0f;  // the rate the module tunes with
  bool bounded = true;      // the bank holds no memory of huge input: moderate input gives moderate output
  bool twinsAgree = true;   // both banks hold the same state

  for (int step = 0; step < 256 && !bytes.empty(); ++step) {
    const std::uint8_t op = bytes.byte();
    switch (op % 8) {
    case 0: { // sample rate and block size, as the host may send them at any time
      const float rate = sampleRates[bytes.byte() % (sizeof sampleRates / sizeof *sampleRates)];
      const std::int32_t blockSize = static_cast<std::int32_t>(bytes.word() % 5000) - 8;
      currentRate = rate;
      for (Hosted* h : {&whole, &split}) {
        h->driver.setSampleRate(rate);
        h->driver.setBlockSize(blockSize);
      }
      break;
    }
    case 1: // open; tunes to the current Vowel, clearing the bank; new pins hold Static
      for (Hosted* h : {&whole, &split}) {
        h->driver.open();
        h->inStreaming = false;
      }
      opened = true;
      rateAtOpen = currentRate;
      if (retunes(currentVowel, rateAtOpen)) bounded = twinsAgree = true;
      break;
    case 2: { // a Vowel write with its status event; values out of the list included
      const std::int16_t vowel = static_cast<std::int16_t>(static_cast<std::int8_t>(bytes.byte()) % 14);
      for (Hosted* h : {&whole, &split}) {
        h->setVowel(vowel);
        if (opened) h->driver.pinStatus(vowelPin, PinStatus::OneChange);
      }
      currentVowel = vowel;
      if (opened && retunes(vowel, rateAtOpen)) bounded = twinsAgree = true;
      break;
    }
    case 3: { // a Gain constant, NaN and infinities included, with its status event
      const float value = bytes.anyFloat();
      for (Hosted* h : {&whole, &split}) {
        std::fill(h->gain.begin(), h->gain.end(), value);
        if (opened) h->driver.pinStatus(gainPin, PinStatus::OneChange);
      }
      break;
    }
    case 4: { // a status event for any pin, held or not, with any status
      if (!opened) break;
      const std::int32_t pin = static_cast<std::int32_t>(bytes.byte() % 8) - 2;
      const auto status = static_cast<PinStatus>(bytes.byte() % 3);
      for (Hosted* h : {&whole, &split}) {
        h->driver.pinStatus(pin, status);
        if (pin == inPin) h->inStreaming = status == PinStatus::Streaming;
      }
      break;
    }
    case 5: { // data events, events of unknown types, and unknown commands
      const std::int32_t type = static_cast<std::int32_t>(bytes.byte()) - 8;
      const std::int32_t opcode = static_cast<std::int32_t>(bytes.byte() % 20) - 2;
      const std::uint32_t target = bytes.word();
      for (Hosted* h : {&whole, &split}) {
        if (opened && type != static_cast<std::int32_t>(EventType::PinStatus))
          h->driver.event({0, type, 5, 65541, target, 0});
        if (opcode != static_cast<std::int32_t>(DispatchOpcode::Close) &&
            opcode != static_cast<std::int32_t>(DispatchOpcode::GetPinDescription))
          h->driver.record->dispatchEntry(h->driver.record, opcode, 1, 2, nullptr, 0.0f);
        if (opcode == static_cast<std::int32_t>(DispatchOpcode::Open)) h->inStreaming = false;
      }
      break;
    }
    default: { // a processing call, maybe in place, maybe with hostile input
      const Input kind = static_cast<Input>(op >> 4 & 3);
      const bool inPlace = op & 0x40;
      const std::int32_t offset = static_cast<std::int32_t>(bytes.byte()) * 8 % capacity;
      const std::int32_t count = below(bytes.word(), capacity - offset + 1);
      const std::int32_t first = below(bytes.word(), count + 1);
      fillInput(whole.in, kind, bytes.word(), bytes.byte());
      split.in = whole.in;
      const std::vector<float> input = whole.in;
      for (Hosted* h : {&whole, &split}) {
        std::fill(h->out.begin(), h->out.end(), guard);
        h->wireBuffers(inPlace);
      }

      whole.driver.process(offset, count);
      whole.checkRequests(true);
      split.driver.process(offset, first);
      split.checkRequests(true);
      split.driver.process(offset + first, count - first);
      split.checkRequests(true);

      const std::vector<float>& wholeOut = inPlace ? whole.in : whole.out;
      const std::vector<float>& splitOut = inPlace ? split.in : split.out;
      for (std::int32_t i = 0; i < capacity; ++i) {
        if (i < offset || i >= offset + count) {
          const float untouched = inPlace ? input[i] : guard;
          if (!sameBits(wholeOut[i], untouched)) fail("a sample outside the call was written");
          continue;
        }
        if (!inPlace && !sameBits(whole.in[i], input[i])) fail("the input buffer was changed");
        if (hostile(kind)) continue;
        if (bounded && (!std::isfinite(wholeOut[i]) || std::fabs(wholeOut[i]) > outputBound))
          fail("finite, moderate input gave non-finite or runaway output");
        if (twinsAgree && !sameBits(wholeOut[i], splitOut[i]))
          fail("a call split in two differs from the whole call");
      }
      if (count > 0 && hostile(kind)) {
        // The bank clears non-finite memories at the end of each call, so the
        // twins may clear at different samples; huge finite input may leave huge
        // memories behind. Only a retuning makes both guarantees hold again.
        twinsAgree = false;
        if (kind == Input::AnyBits) bounded = false;
      }
      break;
    }
    }
    whole.checkRequests(false);
    split.checkRequests(false);
  }
  whole.driver.close();
  split.driver.close();
  return 0;
}
