/*
 * Tests ModuleBase's record, dispatch and event handling through a TestModule and a ScriptedHost
 * that records every host request. The fixture creates the module on the heap and a RecordDriver
 * that reaches it only through its ModuleRecord, as a host would. Its destructor closes the
 * instance unless a test already closed it and set module to null. The tests cover the record's
 * first contents, how dispatch opcodes reach module state and hooks, the shared process-info
 * record, the close sequence, routine switching and the routing of events to pins.
 */
#include "frame/module_base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/frame/test_module.h"

namespace {

class ModuleBaseTest : public ::testing::Test {
protected:
  ScriptedHost host;
  // Created with new because dispatching Close destroys the instance, so the test must never
  // delete it itself.
  TestModule* module = new TestModule(host);
  RecordDriver driver{&module->getRecord()};

  ~ModuleBaseTest() override {
    // A test that closed the instance sets module to null, so it is not closed twice.
    if (module != nullptr) driver.close();
  }

  // A byte snapshot of the whole record, compared before and after a call to show that the call
  // wrote nothing into it.
  std::vector<unsigned char> recordBytes() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(driver.record);
    return {bytes, bytes + sizeof(ModuleRecord)};
  }

  void openWithFourAudioPins() {
    // Each pin is bound to its own buffers slot, so the module has four audio pins for events to
    // reach.
    for (int i = 0; i < 4; ++i) module->descriptions.push_back(describedPin(PinDatatype::Audio, &buffers[i]));
    driver.open();
  }

  float* buffers[4] = {};
};

// A second routine with the process signature, so switching to it is a real change.
void MODULE_ABI otherRoutine(ModuleBase*, std::int32_t, std::int32_t) {}

TEST_F(ModuleBaseTest, ConstructionFillsTheRecordAndAsksNothing) {
  const ModuleRecord& record = *driver.record;
  const unsigned char magic[4] = {0x7B, 0x50, 0x45, 0x53};
  // The magic is compared as raw bytes in memory order, not as a number.
  EXPECT_EQ(0, std::memcmp(&record, magic, 4));
  EXPECT_EQ(1, record.version);
  EXPECT_EQ(&host, record.hostData);
  EXPECT_EQ(module, record.moduleObject);
  EXPECT_EQ(0u, record.reserved1);
  for (std::uint32_t word : record.reserved2) EXPECT_EQ(0u, word);
  EXPECT_NE(nullptr, record.dispatchEntry);
  EXPECT_NE(nullptr, record.eventEntry);
  EXPECT_EQ(&processNothing, record.processEntry);

  const ProcessDescriptor& descriptor = module->getProcessDescriptor();
  EXPECT_EQ(&processNothing, descriptor.routine);
  // OR-ing the three extras checks that all of them are zero in a single comparison.
  EXPECT_EQ(0u, descriptor.extra1 | descriptor.extra2 | descriptor.extra3);
  EXPECT_EQ(44100.0f, module->getSampleRate());
  EXPECT_EQ(1024, module->getBlockSize());
  // Construction alone makes no host request.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModuleBaseTest, UnopenedInstanceProcessesNothing) {
  const auto before = recordBytes();
  // Before open, a process call with any range, even a negative one, must neither touch the record
  // nor call the host.
  driver.process(0, 256);
  driver.process(-5, -1);
  EXPECT_EQ(before, recordBytes());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModuleBaseTest, SampleRateComesFromTheFloatAndBlockSizeFromTheValue) {
  // SetSampleRate reads the float argument, not the integer value, so the 48000 is ignored and the
  // rate becomes 0.0.
  EXPECT_EQ(0, driver.dispatch(DispatchOpcode::SetSampleRate, 0, 48000, nullptr, 0.0f));
  EXPECT_EQ(0.0f, module->getSampleRate());
  // SetBlockSize reads the integer value and leaves the rate alone, even though a float of 2.0 is
  // passed.
  EXPECT_EQ(0, driver.dispatch(DispatchOpcode::SetBlockSize, 0, 512, nullptr, 2.0f));
  EXPECT_EQ(512, module->getBlockSize());
  EXPECT_EQ(0.0f, module->getSampleRate());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModuleBaseTest, OpcodesWithoutAMeaningAnswerZeroAndChangeNothing) {
  const auto before = recordBytes();
  // Opcodes that the frame gives no meaning, including out-of-range ones like 100 and -1, all
  // answer 0.
  for (std::int32_t opcode : {4, 5, 7, 9, 10, 11, 14, 100, -1}) {
    SCOPED_TRACE(opcode);
    // dispatchEntry is called directly with nonzero arguments in every slot, so a handler that
    // acted on any of them would show up in the checks below.
    EXPECT_EQ(0, driver.record->dispatchEntry(driver.record, opcode, 1, 2, module, 3.0f));
  }
  EXPECT_EQ(before, recordBytes());
  EXPECT_EQ(44100.0f, module->getSampleRate());
  EXPECT_EQ(1024, module->getBlockSize());
  EXPECT_TRUE(module->log.empty());
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModuleBaseTest, Command8CallsItsIndexHookOnlyForPositiveIndices) {
  // The generic Command8 hook runs for every index, but the index hook runs only above 0, as the 0
  // and -3 cases show.
  const struct {
    std::int32_t index;
    std::vector<std::string> log;
  } cases[] = {
      {0, {"command8"}},
      {-3, {"command8"}},
      {2, {"command8", "command8Index 2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    module->log.clear();
    EXPECT_EQ(0, driver.dispatch(DispatchOpcode::Command8, c.index));
    EXPECT_EQ(c.log, module->log);
  }
}

TEST_F(ModuleBaseTest, Command12PassesValueIndexAndPointer) {
  // The arguments are index 6, value 5 and pointer 64; the hook logs the value, then the index,
  // then the pointer.
  EXPECT_EQ(0, driver.dispatch(DispatchOpcode::Command12, 6, 5, reinterpret_cast<void*>(64)));
  EXPECT_EQ(std::vector<std::string>{"command12 5 6 64"}, module->log);
}

TEST_F(ModuleBaseTest, PinDescriptionFillsTheHostsRecordWithoutClearingIt) {
  module->descriptions.push_back(describedPin(PinDatatype::List));
  PinDescription description;
  // The 0xA5 fill exposes which bytes the module writes: datatype becomes 0 for the List pin,
  // while spare keeps the fill.
  std::memset(&description, 0xA5, sizeof description);
  EXPECT_EQ(1, driver.dispatch(DispatchOpcode::GetPinDescription, 0, 0, &description));
  EXPECT_EQ(0, description.datatype);
  EXPECT_EQ(0xA5A5A5A5u, description.spare);

  std::memset(&description, 0xA5, sizeof description);
  PinDescription untouched = description;
  // Index 1 has no description, so the answer is 0 and not a single byte changes.
  EXPECT_EQ(0, driver.dispatch(DispatchOpcode::GetPinDescription, 1, 0, &description));
  EXPECT_EQ(0, std::memcmp(&untouched, &description, sizeof description));
}

TEST_F(ModuleBaseTest, ProcessInfoIsOneRecordNamingTheLastAskingInstance) {
  TestModule* second = new TestModule(host);
  RecordDriver secondDriver{&second->getRecord()};

  // The answer is an address carried in the intptr_t result.
  const std::intptr_t first = driver.dispatch(DispatchOpcode::GetProcessInfo);
  EXPECT_EQ(first, driver.dispatch(DispatchOpcode::GetProcessInfo));
  // Both instances get the same address, so there is one shared record.
  EXPECT_EQ(first, secondDriver.dispatch(DispatchOpcode::GetProcessInfo));

  const auto* info = reinterpret_cast<const ProcessInfo*>(first);
  EXPECT_EQ(1, info->one);
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ProcessDescriptor)), info->descriptorSize); // 16 for the host
  // The record names the descriptor of whichever instance asked last, here second.
  EXPECT_EQ(&second->getProcessDescriptor(), info->descriptor);
  EXPECT_EQ(0, info->zero);
  // second is closed here because the fixture closes only module.
  secondDriver.close();
}

TEST_F(ModuleBaseTest, CloseCallsCloseOnceThenDestroysTheInstance) {
  openWithFourAudioPins();
  TestModule::endings.clear();
  // Close answers 1.
  EXPECT_EQ(1, driver.dispatch(DispatchOpcode::Close));
  // The instance is gone after Close, so the fixture must not close it again.
  module = nullptr;
  // endings is a class-level list, so it outlives the destroyed instance; close runs before the
  // destructor.
  EXPECT_EQ((std::vector<std::string>{"close", "destroyed"}), TestModule::endings);

  // An instance that was never opened goes the same way, with no pins to free.
  TestModule::endings.clear();
  TestModule* unopened = new TestModule(host);
  EXPECT_EQ(1, RecordDriver{&unopened->getRecord()}.dispatch(DispatchOpcode::Close));
  EXPECT_EQ((std::vector<std::string>{"close", "destroyed"}), TestModule::endings);
}

TEST(ModuleBaseWithoutHost, EveryRequestYieldsZeroWithoutACall) {
  TestModule* module = new TestModule(nullptr, nullptr);
  EXPECT_EQ(0, module->sampleClock());
  EXPECT_EQ(0, module->callHost(HostRequest::GetPinCount));
  // Even with no callback, setProcessRoutine still updates the record's process entry.
  module->setProcessRoutine({otherRoutine, 0, 0, 0});
  EXPECT_EQ(&otherRoutine, module->getRecord().processEntry);
  RecordDriver{&module->getRecord()}.close();
}

TEST_F(ModuleBaseTest, SwitchingRoutinesTellsTheHostOfRealChangesOnly) {
  // Setting the routine the instance already has sends nothing.
  module->setProcessRoutine({processNothing, 0, 0, 0});
  EXPECT_TRUE(host.calls.empty());

  module->setProcessRoutine({otherRoutine, 0, 0, 0});
  EXPECT_EQ(&otherRoutine, driver.record->processEntry);
  EXPECT_EQ(&otherRoutine, module->getProcessDescriptor().routine);
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ(request(driver.record, HostRequest::ProcessRoutineChanged), host.calls[0]);
  // The host already finds the new routine in the record during the call, so the record is updated
  // before the request goes out.
  EXPECT_EQ(&otherRoutine, host.calls[0].routineAtCall);

  // An identical descriptor sent again is not a change.
  module->setProcessRoutine({otherRoutine, 0, 0, 0});
  EXPECT_EQ(1u, host.calls.size());

  // Any differing field, even one extra alone, counts as a change and is reported.
  module->setProcessRoutine({otherRoutine, 0, 7, 0});
  EXPECT_EQ(7u, module->getProcessDescriptor().extra2);
  EXPECT_EQ(2u, host.calls.size());
  module->setProcessRoutine({otherRoutine, 0, 7, 9});
  EXPECT_EQ(9u, module->getProcessDescriptor().extra3);
  EXPECT_EQ(3u, host.calls.size());
}

TEST_F(ModuleBaseTest, EventsReachTheirPinOrHook) {
  openWithFourAudioPins();
  host.calls.clear();
  // Type 0 delivers a status to the target pin, type 2 passes data to a hook (which sees 5, not
  // 65541), type 21 calls the routine hook with the target, and types 1, 3, 20, 22 and -1 do
  // nothing.
  const struct {
    ModuleEvent event;
    std::vector<std::string> log;
  } cases[] = {
      {{0, 0, 1, 0, 2, 0}, {"status pin 2 1"}},
      {{0, 0, 2, 0, 0, 0}, {"status pin 0 2"}},
      {{11, 2, 12, 65536 + 5, 0, 0}, {"data 11 12 5"}},
      {{0, 21, 0, 0, 9, 0}, {"callRoutine 9"}},
      {{0, 1, 2, 0, 0, 0}, {}},
      {{0, 3, 2, 0, 0, 0}, {}},
      {{0, 20, 2, 0, 0, 0}, {}},
      {{0, 22, 2, 0, 0, 0}, {}},
      {{0, -1, 2, 0, 0, 0}, {}},
      // Targets outside the bound pins are ignored.
      {{0, 0, 2, 0, 4, 0}, {}},
      {{0, 0, 2, 0, 0xFFFFFFFF, 0}, {}},
      {{0, 0, 2, 0, 100000, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.event.type << " target " << c.event.target);
    module->log.clear();
    driver.event(c.event);
    EXPECT_EQ(c.log, module->log);
  }
  // Pin 2 got OneChange (1) and fell back to Static once the module had seen it, while pin 0 keeps
  // Streaming (2).
  EXPECT_EQ(PinStatus::Static, module->getPin(2)->getStatus());
  EXPECT_EQ(PinStatus::Streaming, module->getPin(0)->getStatus());
  // No event handling makes a host request.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ModuleBaseTest, PinStatusEventsBeforeOpenAreIgnored) {
  // Before open there are no pins, so a status event reaches nothing.
  driver.pinStatus(0, PinStatus::Streaming);
  EXPECT_TRUE(module->log.empty());
}

} // namespace
