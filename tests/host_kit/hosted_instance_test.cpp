/*
 * Tests HostedInstance with the probe library and describeModule with broken and real libraries.
 * The fixture builds a 64-sample instance with sleep granted, then clears the probe's log so each
 * test sees only the calls it makes. Tests drive the instance through open, beginBlock, sendStatus
 * and process, then compare ProbeModule::log, the output buffer and host.counts(). The probe's
 * behaviour in a call depends on the samples fed to In, which the tests use as cues.
 */
#include "host_kit/hosted_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "host_kit/failure.h"
#include "tests/support/library_under_test.h"
#include "tests/host_kit/probe_module.h"

namespace {

// These are positions in host.pins(), not host indexes: Hidden sits at position 1 with no host
// index, so Level is position 2 but host index 1.
constexpr std::size_t inPin = 0, levelPin = 2, choicePin = 3, outPin = 4;

class HostedProbe : public ::testing::Test {
protected:
  HostedProbe() { ProbeModule::log.clear(); }

  // The third argument is true here and false in the refused-sleep test, where sleep requests stop
  // holding the outputs.
  HostedInstance host{probeLibrary(), 64, true};
  // Declared after host so it is bound only once host's construction has made the probe instance
  // and set ProbeModule::last.
  ProbeModule& probe = *ProbeModule::last;

  void feed(std::initializer_list<float> samples) { std::copy(samples.begin(), samples.end(), host.buffer(inPin)); }
  std::vector<float> output(std::size_t count) const {
    // buffer() is reached through a const_cast so that output() itself can stay const.
    const float* out = const_cast<HostedInstance&>(host).buffer(outPin);
    return {out, out + count};
  }
};

TEST_F(HostedProbe, PinsTakeHostIndexesAndAudioPinsGetBuffers) {
  const struct {
    const char* name;
    std::int32_t hostIndex;
    bool audio;
    bool hasVariable;
  } expected[] = {{"In", 0, true, true},       {"Hidden", -1, false, true}, {"Level", 1, true, false},
                  {"Choice", 2, false, true},  {"Out", 3, true, true}};
  ASSERT_EQ(5u, host.pins().size());
  for (std::size_t pin = 0; pin < 5; ++pin) {
    SCOPED_TRACE(expected[pin].name);
    EXPECT_EQ(expected[pin].name, host.pins()[pin].name);
    EXPECT_EQ(expected[pin].hostIndex, host.pins()[pin].hostIndex);
    EXPECT_EQ(expected[pin].audio, host.buffer(pin) != nullptr);
    EXPECT_EQ(expected[pin].hasVariable, host.pins()[pin].hasVariable);
  }
  EXPECT_EQ((std::vector<std::string>{"Low", "High"}), host.pins()[choicePin].listEntries);

  // Level has no variable: the module reads the host's buffer through request 7.
  std::fill_n(host.buffer(levelPin), 64, 0.25f);
  host.setListEntry(choicePin, 1);
  host.open(48000.0f);
  host.process(0, 8);
  EXPECT_EQ((std::vector<std::string>{"copy 0 8 clock=0 choice=1 level=0.250000"}), ProbeModule::log);
  // getPin takes the module's own host-side index: four pins are held (0 to 3), so 4 gives null.
  EXPECT_NE(nullptr, probe.getPin(ProbeModule::outPin)); // the host holds four pins
  EXPECT_EQ(nullptr, probe.getPin(4));
}

TEST_F(HostedProbe, EventsAndCallsHappenAtTheBlockClockPlusTheirOffset) {
  host.open(48000.0f);
  host.beginBlock(1000);
  host.buffer(levelPin)[10] = 0.5f;
  // The status is sent at offset 10 of the block begun at clock 1000, so the probe logs clock 1010
  // and reads Level's sample 10 (0.5).
  host.sendStatus(levelPin, PinStatus::OneChange, 10);
  host.process(10, 20);
  host.beginBlock(1064);
  // In the block at 1064, In's status arrives at offset 0, and Level's buffer there still holds 0.
  host.sendStatus(inPin, PinStatus::Streaming, 0);
  const std::vector<std::string> expected = {
      "status 1 1 clock=1010 choice=0 level=0.500000",
      "copy 10 20 clock=1010 choice=0 level=0.500000",
      "status 0 2 clock=1064 choice=0 level=0.000000",
  };
  EXPECT_EQ(expected, ProbeModule::log);
}

TEST_F(HostedProbe, CallsTheRoutineTheRecordNamesAtEachCall) {
  host.open(48000.0f);
  // open itself may report routine changes, so the count is taken afterwards and only the change
  // made during processing is checked.
  const std::int64_t changesAtOpen = host.counts().routineChanges;
  feed({7, 1, 2, 3, 4, 5, 6, 7});
  host.process(0, 4);
  host.process(4, 4);
  EXPECT_EQ((std::vector<std::string>{"copy 0 4 clock=0 choice=0 level=0.000000", "negate 4 4"}), ProbeModule::log);
  // The first call copies samples 0 to 3; the second, run by the routine the record names after
  // the switch, negates samples 4 to 7.
  EXPECT_EQ((std::vector<float>{7, 1, 2, 3, -4, -5, -6, -7}), output(8));
  EXPECT_EQ(changesAtOpen + 1, host.counts().routineChanges);
  EXPECT_EQ(2, host.counts().calls);
}

TEST_F(HostedProbe, AGrantedSleepHoldsTheOutputsUntilAnInputEventWakesTheModule) {
  host.open(48000.0f);
  feed({0.5f, -1, 0.25f, 0, 0.75f, 0.125f, 3, 4});
  host.process(0, 3);
  // After the first call the probe has asked to sleep and the host granted it, so the second
  // process call never reaches the module.
  EXPECT_TRUE(host.asleep());
  host.process(3, 3);
  EXPECT_EQ(1, host.counts().calls);
  EXPECT_EQ(1, host.counts().sleepRequests);
  // While asleep the host writes the last output sample (0.25) into samples 3 to 5 itself.
  EXPECT_EQ((std::vector<float>{0.5f, -1, 0.25f, 0.25f, 0.25f, 0.25f}), output(6));

  // An input status event wakes the module, so the call at offset 6 reaches it and copies 3 and 4.
  host.sendStatus(choicePin, PinStatus::OneChange, 6);
  EXPECT_FALSE(host.asleep());
  host.process(6, 2);
  EXPECT_EQ(2, host.counts().calls);
  EXPECT_EQ((std::vector<float>{0.5f, -1, 0.25f, 0.25f, 0.25f, 0.25f, 3, 4}), output(8));
}

// Both parts of the control count, MXCSR and the x87 control word, also
// when only one of them changes.
TEST_F(HostedProbe, ACallThatChangesTheFloatingPointControlIsNotedAndTheThreadGetsItsOwnBack) {
  host.open(48000.0f);
  watchModeChanges(true);
  const struct {
    float cue;
    const char* mxcsrChange; // null for none
  } cases[] = {
      {-2, "MXCSR 0x1F80 -> 0x7F80 (rounding toward zero), "},
      {-3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cue);
    forgetModeChanges();
    const FloatingPointControl before = readFloatingPointControl();
    feed({0.5f, c.cue, 0.25f});
    host.process(0, 1);
    host.process(1, 2);
    const FloatingPointControl after = readFloatingPointControl();
    // The sticky exception flags are masked off; only the control bits must come back as they
    // were.
    EXPECT_EQ(before.mxcsr & ~FloatingPointControl::mxcsrFlags, after.mxcsr & ~FloatingPointControl::mxcsrFlags);
    EXPECT_EQ(before.x87, after.x87);
    const ModeChanges& changes = modeChangesSeen();
    // Across both process calls exactly one change is noted, and it is attributed to the
    // processing entry.
    EXPECT_EQ(1, changes.count);
    EXPECT_EQ("the processing entry", changes.firstEntry);
    // The x87 word before the change is the platform's own (Linux and Windows differ).
    const std::string change = describeControlChange(changes.before, changes.after);
    // A -2 cue changes MXCSR and the x87 word, so the description starts with the MXCSR part; -3
    // changes only the x87 word, so the description starts with it.
    EXPECT_EQ(0u, change.find(std::string(c.mxcsrChange ? c.mxcsrChange : "") + "x87 control word 0x")) << change;
    // " (precision 24-bit)" is 19 characters long, so it must end the description.
    EXPECT_EQ(change.size() - 19, change.find(" (precision 24-bit)")) << change;
  }
  forgetModeChanges();
  EXPECT_EQ(0, modeChangesSeen().count);
  watchModeChanges(false);
}

TEST(HostedInstance, ARefusedSleepKeepsTheCallsComing) {
  HostedInstance host(probeLibrary(), 64, false);
  host.open(48000.0f);
  std::fill_n(host.buffer(inPin), 8, -1.0f);
  host.process(0, 4);
  host.process(4, 4);
  EXPECT_FALSE(host.asleep());
  EXPECT_EQ(2, host.counts().calls);
  EXPECT_EQ(2, host.counts().sleepRequests);
}

// In place, the module's In and Out are one buffer, so what it writes to Out
// replaces its input; Level keeps a buffer of its own.
TEST(HostedInstance, InPlaceTheFirstInputSharesTheFirstOutputsBuffer) {
  // The {0, true} argument makes In share Out's buffer.
  HostedInstance host(probeLibrary(), 64, false, {0, true});
  EXPECT_EQ(host.buffer(inPin), host.buffer(outPin));
  EXPECT_NE(host.buffer(levelPin), host.buffer(outPin));
  host.open(48000.0f);
  const float samples[] = {7, 1, 2, 3};
  std::copy(std::begin(samples), std::end(samples), host.buffer(inPin));
  host.process(0, 1); // copies, then switches to negating
  host.process(1, 3);
  const float* in = host.buffer(inPin);
  // Sample 0 is copied onto itself; samples 1 to 3 are negated in place.
  EXPECT_EQ((std::vector<float>{7, -1, -2, -3}), std::vector<float>(in, in + 4));
}

// Libraries that fail in the ways a host must notice.
std::int32_t MODULE_ABI noTypes(std::int32_t, ModuleProperties* properties) {
  // The interface version is set and 0 is returned, which describeModule reports as offering no
  // module type.
  properties->interfaceVersion = interfaceVersion;
  return 0;
}
ModuleRecord* MODULE_ABI makesNothing(std::int32_t, std::int32_t, HostCallback, void*) { return nullptr; }
ModuleRecord* MODULE_ABI makesGarbage(std::int32_t, std::int32_t, HostCallback, void*) {
  static ModuleRecord garbage{}; // all zero: no magic, no entries
  return &garbage;
}

// Each case pairs one broken function with the probe's working one, so each message names exactly
// the part that failed.
TEST(HostedInstance, ALibraryWithoutAUsableModuleIsNotAModule) {
  const struct {
    const char* what;
    ModuleLibrary library;
    const char* message;
  } cases[] = {
      {"no module type", {noTypes, probeMake, {}}, "offers no module type"},
      {"no instance", {probeProperties, makesNothing, {}}, "made no instance"},
      {"no module record", {probeProperties, makesGarbage, {}}, "no valid module record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      describeModule(c.library);
      ADD_FAILURE() << "described";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(Failure::NotAModule, failure.failure);
      EXPECT_NE(std::string::npos, std::string(failure.what()).find(c.message)) << failure.what();
    }
  }
}

TEST(DescribeModule, TheVowelFilterOffersItsTextsAndFourPins) {
  const ModuleDescription module = describeModule(libraryUnderTest());
  EXPECT_EQ("Nolvar_Vowel_Filter", module.type.name);
  EXPECT_EQ("Nolvar_Vowel_Filter", module.type.identifier);
  // Only the start of the about text is checked.
  EXPECT_EQ(0u, module.type.about.find("This module developed by Teskar\n\n"));
  EXPECT_EQ(2230, module.type.interfaceVersion);
  ASSERT_EQ(4u, module.pins.size());
  const char* names[] = {"In", "Gain", "Vowel", "Out"};
  for (std::size_t pin = 0; pin < 4; ++pin) {
    EXPECT_EQ(names[pin], module.pins[pin].name);
    EXPECT_EQ(static_cast<std::int32_t>(pin), module.pins[pin].hostIndex);
    // Out, at position 3, is the only output, and Vowel, at position 2, is the only pin that is
    // not audio.
    EXPECT_EQ(pin != 3, module.pins[pin].isInput());
    EXPECT_EQ(pin != 2, module.pins[pin].isAudio());
  }
  EXPECT_EQ((std::vector<std::string>{"Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"}),
            module.pins[2].listEntries);
}

} // namespace
