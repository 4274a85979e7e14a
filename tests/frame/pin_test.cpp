/*
 * Tests how open builds the pin array from the module's descriptions and the host's pin count, and
 * how each Pin reads its value, tracks its status and reports to the host. A fixture module is
 * driven through its record by a ScriptedHost; the tests set its pinCount, pinBuffer, clock and
 * buffer starts before open or before a read. Descriptions bind pins to the fixture's variables
 * array, so a pin's variable address shows which description it came from. Each open replaces the
 * pin array, which lets one fixture run many cases in turn.
 */
#include "frame/pin.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/frame/test_module.h"
#include "tests/support/host_layout.h"

#if defined(__SANITIZE_ADDRESS__)
// A pin array too large for the address space must come back null, as it does
// without the sanitizer, rather than stop the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

class PinTest : public ::testing::Test {
protected:
  ScriptedHost host;
  TestModule* module = new TestModule(host);
  RecordDriver driver{&module->getRecord()};

  // Closing destroys the module that the fixture created with new.
  ~PinTest() override { driver.close(); }

  // Variables a test's descriptions name; a pin bound to description d holds &variables[d].
  std::uint32_t variables[8] = {};

  // An audio description bound to variables[d], with optional flags.
  PinDescription variablePin(int d, std::uint32_t flags = 0) {
    return describedPin(PinDatatype::Audio, &variables[d], flags);
  }
  // Reads the four bytes at the pin's variable; for a pin with its own storage, they hold what the
  // pin stored there.
  std::uint32_t storageOf(const Pin& pin) const {
    std::uint32_t value;
    std::memcpy(&value, pin.getVariable(), sizeof value);
    return value;
  }
};

TEST_F(PinTest, CreationMatchesCountingDescriptionsToHostPins) {
  using F = std::uint32_t;
  const F no = PinFlag::NoHostPin, force = PinFlag::ForceHostPin, repeat = PinFlag::RepeatLast;
  // For example, flags {0, no, 0} with 2 host pins: description 1 takes no host pin, so host pin 1
  // binds description 2 and boundTo is {0, 2}. Adding force makes the middle one count again, so
  // it binds pin 1.
  const struct {
    const char* name;
    std::vector<F> descriptionFlags; // each description d names &variables[d]
    std::int32_t hostPins;
    // The description indices the module is asked for, in call order, including probes past the
    // end.
    std::vector<std::int32_t> asked;
    std::vector<int> boundTo; // per host pin: its description, or -1 for a repeated last one
  } cases[] = {
      {"four descriptions, four pins", {0, 0, 0, 0}, 4, {0, 1, 2, 3, 4, 3}, {0, 1, 2, 3}},
      {"four descriptions, two pins", {0, 0, 0, 0}, 2, {0, 1, 2, 1}, {0, 1}},
      {"no host pins", {0, 0, 0, 0}, 0, {0, -1}, {}},
      {"negative host count", {0, 0}, -3, {0, -1}, {}},
      {"no descriptions", {}, 2, {0, -1}, {}},
      {"middle one has no host pin", {0, no, 0}, 2, {0, 1, 2, 3, 2}, {0, 2}},
      {"forced host pin counts", {0, no | force, 0}, 3, {0, 1, 2, 3, 2}, {0, 1, 2}},
      {"repeat last fills the rest", {0, repeat}, 4, {0, 1, 2, 1}, {0, 1, -1, -1}},
      {"repeat last without a host pin", {0, no | repeat}, 3, {0, 1, 2, 1}, {0}},
      {"forced repeat last", {0, no | force | repeat}, 3, {0, 1, 2, 1}, {0, 1, -1}},
      {"repeat on other than the last", {repeat, 0}, 4, {0, 1, 2, 1}, {0, 1}},
  };
  // The same fixture module is reopened for every case, and each open replaces the previous pin
  // array.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    module->descriptions.clear();
    for (std::size_t d = 0; d < c.descriptionFlags.size(); ++d)
      module->descriptions.push_back(variablePin(static_cast<int>(d), c.descriptionFlags[d]));
    module->askedDescriptions.clear();
    host.pinCount = c.hostPins;
    // A distinct buffer value per host pin lets a repeated pin's own storage be matched to its
    // index.
    for (std::int32_t p = 0; p < 8; ++p) host.pinBuffer[p] = 0x1000 + p;
    // Cleared so that only this open's requests are counted.
    host.calls.clear();
    driver.open();

    EXPECT_EQ(c.asked, module->askedDescriptions);
    std::vector<std::int32_t> bufferRequests;
    for (const HostCall& call : host.calls)
      if (call.opcode == static_cast<std::int32_t>(HostRequest::GetPinBuffer))
        bufferRequests.push_back(call.index);
    std::vector<std::int32_t> repeated;
    for (std::size_t p = 0; p < c.boundTo.size(); ++p) {
      const Pin* pin = module->getPin(static_cast<std::int32_t>(p));
      ASSERT_NE(nullptr, pin);
      EXPECT_EQ(static_cast<std::int32_t>(p), pin->getIndex());
      EXPECT_EQ(PinStatus::Static, pin->getStatus());
      if (c.boundTo[p] >= 0) {
        EXPECT_EQ(&variables[c.boundTo[p]], pin->getVariable());
      } else {
        repeated.push_back(static_cast<std::int32_t>(p));
        EXPECT_EQ(0x1000u + p, storageOf(*pin)); // its own storage holds its own buffer
      }
    }
    EXPECT_EQ(repeated, bufferRequests); // one buffer request per repeated audio pin
    // Pins past the bound ones, and negative indices, are never handed out.
    EXPECT_EQ(nullptr, module->getPin(static_cast<std::int32_t>(c.boundTo.size())));
    EXPECT_EQ(nullptr, module->getPin(-1));
  }
}

TEST_F(PinTest, OwnStorageDependsOnTheDatatype) {
  host.pinBuffer[0] = 0x1234;
  const struct {
    std::int32_t datatype;
    bool ownStorage;
    // A description with no variable gives a pin either its own storage or none, by datatype; only
    // datatype 5 fills that storage from the host, here with 0x1234.
    std::uint32_t storage;
  } cases[] = {
      {0, true, 0}, {1, false, 0}, {2, false, 0}, {3, false, 0}, {4, true, 0},
      {5, true, 0x1234}, {6, true, 0}, {7, false, 0}, {8, true, 0}, {9, false, 0},
      {-1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.datatype);
    PinDescription description{};
    description.datatype = c.datatype;
    // Each iteration reopens, replacing the previous single pin.
    module->descriptions = {description};
    host.pinCount = 1;
    driver.open();
    const Pin* pin = module->getPin(0);
    ASSERT_NE(nullptr, pin);
    if (c.ownStorage) {
      ASSERT_NE(nullptr, pin->getVariable());
      EXPECT_EQ(c.storage, storageOf(*pin));
    } else {
      EXPECT_EQ(nullptr, pin->getVariable());
    }
  }
}

TEST_F(PinTest, AudioPinWithAVariableAsksForNoBuffer) {
  module->descriptions = {variablePin(0)};
  host.pinCount = 1;
  driver.open();
  EXPECT_EQ(&variables[0], module->getPin(0)->getVariable());
  // Because the description supplies a variable, open makes no GetPinBuffer request.
  EXPECT_EQ(std::vector<std::int32_t>{static_cast<std::int32_t>(HostRequest::GetPinCount)},
            host.opcodes());
}

TEST_F(PinTest, OneChangeFallsBackToStaticOnceTheModuleHasSeenIt) {
  module->descriptions = {variablePin(0), variablePin(1), variablePin(2)};
  host.pinCount = 3;
  driver.open();
  const struct {
    PinStatus delivered;
    const char* seen;
    PinStatus after;
  } cases[] = {
      {PinStatus::OneChange, "status pin 1 1", PinStatus::Static},
      {PinStatus::Streaming, "status pin 1 2", PinStatus::Streaming},
      {PinStatus::Static, "status pin 1 0", PinStatus::Static},
  };
  for (const auto& c : cases) {
    module->log.clear();
    // statusChanged hands the status to the module first; after that, a OneChange drops to Static,
    // while other statuses stay.
    module->getPin(1)->statusChanged(c.delivered);
    EXPECT_EQ(std::vector<std::string>{c.seen}, module->log);
    EXPECT_EQ(c.after, module->getPin(1)->getStatus());
  }
}

TEST_F(PinTest, ValueIsTheSampleAtTheCurrentClock) {
  float samples[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f};
  float* buffer = samples;
  float* noBuffer = nullptr;
  std::int16_t choice = 3;
  module->descriptions = {describedPin(PinDatatype::Audio, &buffer),
                          describedPin(PinDatatype::Audio, &noBuffer),
                          describedPin(PinDatatype::List, &choice)};
  host.pinCount = 3;
  driver.open();
  // 43 - 40 = 3, so pin 0 reads samples[3], which is 3.5.
  host.clock = 43;
  host.bufferStart = {{0, 40}, {1, 40}, {2, 40}};

  const struct {
    std::int32_t pin;
    float value;
  } cases[] = {{0, 3.5f}, {1, 0.0f}, {2, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pin);
    host.calls.clear();
    EXPECT_EQ(c.value, module->getPin(c.pin)->getValue());
    // Every read asks for the buffer's start clock before the sample clock, even for pins that
    // yield 0.
    const std::vector<HostCall> expected = {
        request(driver.record, HostRequest::GetBufferStartClock, c.pin),
        request(driver.record, HostRequest::GetSampleClock)};
    EXPECT_EQ(expected, host.calls);
  }
}

TEST_F(PinTest, SendStatusStampsTheClockInThePointerArgument) {
  module->descriptions = {variablePin(0), variablePin(1), variablePin(2), variablePin(3)};
  driver.open();
  host.calls.clear();
  // The clock 96 travels in the request's pointer slot, after pin index 3 and status 2.
  module->getPin(3)->sendStatus(96, PinStatus::Streaming);
  EXPECT_EQ(std::vector<HostCall>{request(driver.record, HostRequest::SetPinStatus, 3, 2, 96)},
            host.calls);
}

TEST_F(PinTest, SecondOpenReplacesThePinArray) {
  module->descriptions = {variablePin(0), variablePin(1), variablePin(2), variablePin(3)};
  host.pinCount = 4;
  driver.open();
  // A smaller count on reopen shrinks the array, and a count of 0 leaves no pins at all.
  host.pinCount = 2;
  driver.open();
  EXPECT_NE(nullptr, module->getPin(1));
  EXPECT_EQ(nullptr, module->getPin(2));
  host.pinCount = 0;
  driver.open();
  EXPECT_EQ(nullptr, module->getPin(0));
}

TEST_F(PinTest, PinsNoDescriptionReachedAreNotHandedOut) {
  module->descriptions = {variablePin(0), variablePin(1)};
  // There are 4 host pins but only 2 descriptions, so pins 2 and 3 are never made.
  host.pinCount = 4;
  driver.open();
  EXPECT_NE(nullptr, module->getPin(1));
  EXPECT_EQ(nullptr, module->getPin(2));
  EXPECT_EQ(nullptr, module->getPin(3));
  // A status event sent to such a pin reaches no hook.
  driver.pinStatus(3, PinStatus::Streaming);
  EXPECT_TRUE(module->log.empty());
}

TEST_F(PinTest, AHostCountTooLargeToAllocateLeavesNoPins) {
  // Runs only on a 32-bit host, where a pin array of these counts cannot be allocated.
  SKIP_UNLESS_32_BIT_HOST();
  module->descriptions = {variablePin(0), variablePin(1)};
  for (std::int32_t count : {0x7FFFFFFF, 150000000}) {
    SCOPED_TRACE(count);
    host.pinCount = count;
    module->askedDescriptions.clear();
    driver.open();
    EXPECT_EQ(nullptr, module->getPin(0));
    // The module is asked the same descriptions as with no host pins, and no pin is made.
    EXPECT_EQ((std::vector<std::int32_t>{0, -1}), module->askedDescriptions);
    driver.pinStatus(0, PinStatus::Streaming);
    EXPECT_TRUE(module->log.empty());
  }
}

} // namespace
