#include "validator/instance_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/validator/linked_module.h"

namespace {

constexpr std::int32_t none = -100; // no status announced
constexpr auto oneChange = static_cast<std::int32_t>(PinStatus::OneChange);
constexpr auto streaming = static_cast<std::int32_t>(PinStatus::Streaming);

// What the steered module does in one call: writes `level` to every sample of
// Out, then announces `announce` as Out's status (unless none), asks to sleep
// when `sleep`, reads In's value at the clock (Pin::getValue) when `readsIn`,
// and makes request `request` (unless none).
struct Call {
  float level;
  std::int32_t announce;
  bool sleep;
  bool readsIn = false;
  std::int32_t request = none;
};

// In and Out (audio), driven by the test one Call at a time.
class SteeredModule final : public ModuleBase {
public:
  SteeredModule(HostCallback callback, void* hostData) : ModuleBase(callback, hostData) { last = this; }

  static inline SteeredModule* last = nullptr; // the newest instance
  Call next{0.0f, none, false};

  bool getPinDescription(std::int32_t index, PinDescription& description) override {
    if (index < 0 || index > 1) return false;
    if (index == 0) describePin(description, &in, PinDirection::In, PinDatatype::Audio, "In");
    else describePin(description, &out, PinDirection::Out, PinDatatype::Audio, "Out");
    return true;
  }
  void open() override {
    ModuleBase::open();
    setProcessRoutine({process, 0, 0, 0});
  }

private:
  ~SteeredModule() override = default;

  static void MODULE_ABI process(ModuleBase* module, std::int32_t offset, std::int32_t count) {
    auto& self = *static_cast<SteeredModule*>(module);
    std::fill_n(self.out + offset, count, self.next.level);
    if (self.next.announce != none)
      self.callHost(HostRequest::SetPinStatus, 1, self.next.announce,
                    reinterpret_cast<void*>(static_cast<std::intptr_t>(self.sampleClock())));
    if (self.next.sleep) self.callHost(HostRequest::Sleep);
    if (const Pin* in = self.getPin(0); in != nullptr && self.next.readsIn) in->getValue();
    if (self.next.request != none) self.callHost(static_cast<HostRequest>(self.next.request));
  }

  float* in = nullptr;
  float* out = nullptr;
};

// The checks at the edges of what they allow: a settled output may hold any
// constant level but not step to another one, a status must be one of the
// three, a sleep request needs silence, not merely a still output, and a
// processing call may make any request of the interface but no other.
TEST(InstanceChecks, JudgeOutputsAtTheEdgesOfWhatTheyAllow) {
  const struct {
    const char* what;
    std::vector<Call> calls; // one block of 64 samples each
    std::int64_t movedWhileSettled, settledWhileMoving, badStatusRequests, sleepWhileLoud;
    std::int64_t forbiddenRequests = 0;
  } cases[] = {
      {"a settled output steps to a new constant level between calls",
       {{0.0f, oneChange, false}, {0.5f, none, false}}, 1, 0, 0, 0},
      {"a settled output holds its level", {{0.0f, oneChange, false}, {0.0f, none, false}}, 0, 0, 0, 0},
      {"an output settles at a constant level that is not silence",
       {{0.5f, none, false}, {0.5f, oneChange, false}, {0.5f, none, false}}, 0, 0, 0, 0},
      {"status 3, past Streaming", {{0.0f, 3, false}}, 0, 0, 1, 0},
      {"status -1", {{0.0f, -1, false}}, 0, 0, 1, 0},
      {"Streaming, the last valid status", {{0.0f, streaming, false}}, 0, 0, 0, 0},
      {"a sleep request on a loud constant output", {{0.5f, none, false}, {0.5f, none, true}}, 0, 0, 0, 1},
      {"a sleep request in silence", {{0.0f, none, false}, {0.0f, none, true}}, 0, 0, 0, 0},
      {"In's value read while processing (requests 8 and 3)", {{0.0f, none, false, true}}, 0, 0, 0, 0, 0},
      {"the pin count and a pin's buffer asked while processing",
       {{0.0f, none, false, false, 14}, {0.0f, none, false, false, 7}}, 0, 0, 0, 0, 0},
      {"a request the interface does not define", {{0.0f, none, false, false, 99}}, 0, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CheckedInstance checked(linkedLibrary<SteeredModule>(), 64, true);
    checked.instance.open(44100.0f);
    std::int32_t clock = 0;
    for (const Call& call : c.calls) {
      SteeredModule::last->next = call;
      checked.instance.beginBlock(clock);
      checked.instance.process(0, 64);
      clock += 64;
    }
    const InstanceChecks::Tally& tally = checked.checks.tally();
    EXPECT_EQ(c.movedWhileSettled, tally.movedWhileSettled);
    EXPECT_EQ(c.settledWhileMoving, tally.settledWhileMoving);
    EXPECT_EQ(c.badStatusRequests, tally.badStatusRequests);
    EXPECT_EQ(c.sleepWhileLoud, tally.sleepWhileLoud);
    EXPECT_EQ(c.forbiddenRequests, tally.forbiddenRequests);
  }
}

} // namespace
