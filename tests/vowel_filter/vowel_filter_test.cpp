#include "vowel_filter/vowel_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tests/support/bits.h"
#include "dsp/vowels.h"
#include "tests/support/module_render.h"

namespace {

class VowelFilterTest : public ::testing::Test {
protected:
  static constexpr std::int32_t length = 8192;

  ScriptedHost host;
  RecordDriver driver{makeModule(0, 1, ScriptedHost::callback, &host)};
  std::vector<float> in = std::vector<float>(length, 0.0f);
  std::vector<float> gain = std::vector<float>(length, 0.0f);
  std::vector<float> out = std::vector<float>(length, 0.0f);

  VowelFilterTest() { bindPins(driver, in.data(), gain.data(), 0, out.data()); }
  ~VowelFilterTest() override { driver.close(); }

  void setVowel(std::int16_t vowel) {
    PinDescription description{};
    driver.describe(VowelFilter::vowelPin, description);
    std::memcpy(description.variable, &vowel, sizeof vowel);
  }
  void openWith(float gainValue, std::int16_t vowel) {
    std::fill(gain.begin(), gain.end(), gainValue);
    setVowel(vowel);
    driver.open();
    host.calls.clear();
  }
  void changeGain(float gainValue) {
    std::fill(gain.begin(), gain.end(), gainValue);
    driver.pinStatus(VowelFilter::gainPin, PinStatus::OneChange);
  }
  void changeVowel(std::int16_t vowel) {
    setVowel(vowel);
    driver.pinStatus(VowelFilter::vowelPin, PinStatus::OneChange);
  }
  // Processes `count` samples of `value` from the start of the buffers.
  void feed(float value, std::int32_t count) {
    std::fill(in.begin(), in.begin() + count, value);
    driver.process(0, count);
  }
  // Processes `signal` from the start of the buffers; the output samples.
  std::vector<float> run(const std::vector<float>& signal) {
    std::copy(signal.begin(), signal.end(), in.begin());
    driver.process(0, static_cast<std::int32_t>(signal.size()));
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(signal.size())};
  }

  bool settling() const { return driver.record->processEntry == SettlingModule::settlingRoutine.routine; }
  std::vector<std::int32_t> requests() const { return host.opcodes(); }
  std::vector<std::int32_t> statusesSent() const {
    std::vector<std::int32_t> statuses;
    for (const HostCall& call : host.calls)
      if (call.opcode == static_cast<std::int32_t>(HostRequest::SetPinStatus)) {
        EXPECT_EQ(VowelFilter::outPin, call.index);
        statuses.push_back(call.value);
      }
    return statuses;
  }
  int sleeps() const {
    const auto sleep = static_cast<std::int32_t>(HostRequest::Sleep);
    const auto opcodes = host.opcodes();
    return static_cast<int>(std::count(opcodes.begin(), opcodes.end(), sleep));
  }
};

constexpr auto streaming = static_cast<std::int32_t>(PinStatus::Streaming);
constexpr auto oneChange = static_cast<std::int32_t>(PinStatus::OneChange);

// What the bank alone gives for `signal` right after a tuning.
std::vector<float> bankOutput(std::int16_t vowel, float rate, const std::vector<float>& signal) {
  FormantFilterBank bank;
  bank.tune(vowel, rate);
  std::vector<float> result;
  for (float x : signal) result.push_back(bank.mixSample(x));
  return result;
}

std::vector<std::uint32_t> bitsOf(const std::vector<float>& samples) {
  std::vector<std::uint32_t> result;
  for (float s : samples) result.push_back(bits(s));
  return result;
}

TEST(VowelFilterIdentity, TextsNameTheModuleAndItsContact) {
  ModuleProperties properties{};
  ASSERT_EQ(1, getModuleProperties(0, &properties));
  EXPECT_STREQ("Nolvar_Vowel_Filter", properties.nameText);
  EXPECT_STREQ("Nolvar_Vowel_Filter", properties.identifierText);
  const std::string about = properties.aboutText;
  const std::string fixed = "This module developed by Teskar\n\n";
  EXPECT_EQ(fixed, about.substr(0, fixed.size()));
  EXPECT_NE(std::string::npos, about.find('@', fixed.size()));
}

TEST_F(VowelFilterTest, PinTableDescribesFourPins) {
  const struct {
    const char* name;
    PinDirection direction;
    PinDatatype datatype;
    const char* defaultText; // null: not written
    const char* listText;    // null: not written
  } pins[] = {
      {"In", PinDirection::In, PinDatatype::Audio, "0", nullptr},
      {"Gain", PinDirection::In, PinDatatype::Audio, "0", nullptr},
      {"Vowel", PinDirection::In, PinDatatype::List, "0", "Off,A,AE,E,EE,ER,I,O,OO,U,UH"},
      {"Out", PinDirection::Out, PinDatatype::Audio, nullptr, nullptr},
  };
  std::vector<void*> variables;
  for (std::int32_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    PinDescription description;
    std::memset(&description, 0xA5, sizeof description);
    const PinDescription untouched = description;
    ASSERT_TRUE(driver.describe(index, description));
    EXPECT_STREQ(pins[index].name, description.name);
    EXPECT_EQ(static_cast<std::int32_t>(pins[index].direction), description.direction);
    EXPECT_EQ(static_cast<std::int32_t>(pins[index].datatype), description.datatype);
    if (pins[index].defaultText) EXPECT_STREQ(pins[index].defaultText, description.defaultText);
    else EXPECT_EQ(untouched.defaultText, description.defaultText);
    if (pins[index].listText) EXPECT_STREQ(pins[index].listText, description.listText);
    else EXPECT_EQ(untouched.listText, description.listText);
    EXPECT_EQ(untouched.flags, description.flags);
    EXPECT_EQ(untouched.spare, description.spare);
    EXPECT_NE(nullptr, description.variable);
    EXPECT_EQ(variables.end(), std::find(variables.begin(), variables.end(), description.variable));
    variables.push_back(description.variable);
  }
  for (std::int32_t index : {4, -1, 1000}) {
    PinDescription description;
    std::memset(&description, 0xA5, sizeof description);
    const PinDescription untouched = description;
    EXPECT_FALSE(driver.describe(index, description));
    EXPECT_EQ(0, std::memcmp(&untouched, &description, sizeof description));
  }
}

TEST_F(VowelFilterTest, OpenAnnouncesOutputStreamingAfterTheseRequests) {
  host.clock = 100;
  host.bufferStart[VowelFilter::gainPin] = 100;
  setVowel(1);
  driver.open();
  const ModuleRecord* r = driver.record;
  const std::vector<HostCall> expected = {
      request(r, HostRequest::GetPinCount),
      request(r, HostRequest::ProcessRoutineChanged),
      request(r, HostRequest::GetBufferStartClock, VowelFilter::gainPin),
      request(r, HostRequest::GetSampleClock),
      request(r, HostRequest::GetSampleClock),
      request(r, HostRequest::SetPinStatus, VowelFilter::outPin, streaming, 100),
  };
  EXPECT_EQ(expected, host.calls);
  EXPECT_EQ(SettlingModule::runningRoutine.routine, host.calls[1].routineAtCall);
  EXPECT_EQ(SettlingModule::runningRoutine.routine, driver.record->processEntry);
}

TEST_F(VowelFilterTest, AtOpenTheVowelAloneDecides) {
  const std::vector<float> impulse = makeSignal(TestSignal::Impulse, 4);
  const struct {
    float gain;
    std::int16_t vowel;
    bool engaged;
  } cases[] = {{0.0f, 1, true}, {1.0f, 0, false}, {1.0f, 1, true}, {0.0f, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gain " << c.gain << " vowel " << c.vowel);
    openWith(c.gain, c.vowel);
    const auto expected = c.engaged ? bankOutput(1, 44100.0f, impulse) : impulse;
    EXPECT_EQ(bitsOf(expected), bitsOf(run(impulse)));
  }
}

// With the Vowel "Off" and never tuned, an engaged bank yields zero: the
// output tells engaged (0) from copied (1).
TEST_F(VowelFilterTest, GainChangeEngagesFromAtLeastATenth) {
  const float tenth = 0.1f;
  const struct {
    float gain;
    bool engaged;
  } cases[] = {
      {tenth, true},
      {std::nextafter(tenth, 0.0f), false},
      {std::numeric_limits<float>::quiet_NaN(), false},
      {1.0f, true},
      {-1.0f, false},
  };
  openWith(0.0f, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    changeGain(c.gain);
    EXPECT_EQ(c.engaged ? 0.0f : 1.0f, run({1.0f})[0]);
  }
}

TEST_F(VowelFilterTest, VowelOffKeepsTheBankForALaterGainToResume) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 600);
  const std::vector<float> first(noise.begin(), noise.begin() + 300);
  const std::vector<float> second(noise.begin() + 300, noise.end());
  openWith(0.0f, 7);
  run(first);
  changeVowel(0);
  EXPECT_EQ(bitsOf(second), bitsOf(run(second))); // copied
  changeGain(0.5f);
  const auto continuous = bankOutput(7, 44100.0f, noise);
  EXPECT_EQ(bitsOf({continuous.begin() + 300, continuous.end()}), bitsOf(run(second)));
}

TEST_F(VowelFilterTest, VowelChangeRetunesWithTheRateTakenAtOpen) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 200);
  driver.setSampleRate(48000.0f);
  openWith(0.0f, 0);
  EXPECT_EQ(bitsOf(noise), bitsOf(run(noise)));
  driver.setSampleRate(8000.0f);
  changeVowel(4); // engages though Gain is 0
  EXPECT_EQ(bitsOf(bankOutput(4, 48000.0f, noise)), bitsOf(run(noise)));
  changeVowel(4); // a change to the same vowel restarts the sections
  EXPECT_EQ(bitsOf(bankOutput(4, 48000.0f, noise)), bitsOf(run(noise)));
}

TEST_F(VowelFilterTest, UnusableRateOrVowelCopiesTheInput) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 50);
  const struct {
    float rate;
    std::int16_t vowel;
  } cases[] = {{0.0f, 1}, {-44100.0f, 1}, {44100.0f, 11}, {44100.0f, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " vowel " << c.vowel);
    driver.setSampleRate(c.rate);
    openWith(1.0f, c.vowel);
    EXPECT_EQ(bitsOf(noise), bitsOf(run(noise)));
  }
}

TEST_F(VowelFilterTest, ABlockSplitIntoSlicesEqualsTheWholeBlock) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 3000);
  openWith(0.0f, 2);
  const auto whole = run(noise);
  openWith(0.0f, 2);
  std::copy(noise.begin(), noise.end(), in.begin());
  const std::int32_t cuts[] = {0, 1, 8, 8, 500, 1777, 3000};
  for (int i = 0; i + 1 < 7; ++i) driver.process(cuts[i], cuts[i + 1] - cuts[i]);
  EXPECT_EQ(bitsOf(whole), bitsOf({out.begin(), out.begin() + 3000}));
}

TEST_F(VowelFilterTest, InPlaceBuffersReadEachSampleBeforeWritingIt) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 500);
  bindPins(driver, in.data(), gain.data(), 9, in.data());
  driver.open();
  std::copy(noise.begin(), noise.end(), in.begin());
  driver.process(0, 500);
  EXPECT_EQ(bitsOf(bankOutput(9, 44100.0f, noise)), bitsOf({in.begin(), in.begin() + 500}));
}

TEST_F(VowelFilterTest, CopiedNotANumberKeepsItsBitsAndCountsAsQuiet) {
  openWith(0.0f, 0);
  const std::uint32_t patterns[] = {0x7FA00001u, 0xFFC00000u, 0x7FC12345u};
  for (std::uint32_t pattern : patterns) {
    // Written as bits: a float returned through the x87 stack would lose a signalling NaN.
    for (std::int32_t i = 0; i < 1001; ++i) std::memcpy(&in[i], &pattern, sizeof pattern);
    driver.process(0, 1001);
    EXPECT_EQ(pattern, bits(out[0]));
    EXPECT_EQ(pattern, bits(out[1000]));
  }
  EXPECT_TRUE(settling());
}

TEST_F(VowelFilterTest, BankRecoversAfterANonFiniteInput) {
  const std::vector<float> noise = makeSignal(TestSignal::Noise, 100);
  openWith(0.0f, 6);
  for (float poison : {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(poison);
    std::vector<float> spoiled = noise;
    spoiled[10] = poison;
    const auto during = run(spoiled);
    EXPECT_TRUE(std::isnan(during[99])); // samples inside the call are as computed
    // The next call starts from cleared memories and the same coefficients.
    EXPECT_EQ(bitsOf(bankOutput(6, 44100.0f, noise)), bitsOf(run(noise)));
  }
}

// Loudness is the output's magnitude against the float nearest 0.0001.
TEST_F(VowelFilterTest, MoreThan1000QuietSamplesSettleTheOutput) {
  const float limit = 0.0001f;
  const struct {
    float value;
    std::int32_t count;
    bool settles;
  } cases[] = {
      {0.0f, 1000, false},
      {0.0f, 1001, true},
      {limit, 1001, true},
      {-limit, 1001, true},
      {std::nextafter(limit, 1.0f), 5000, false},
      {-std::nextafter(limit, 1.0f), 5000, false},
      {-0.5f, 5000, false},
      {0.5f, 5000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "value " << c.value << " count " << c.count);
    openWith(0.0f, 0);
    feed(c.value, c.count);
    EXPECT_EQ(c.settles, settling());
    const std::vector<std::int32_t> statuses =
        c.settles ? std::vector<std::int32_t>{oneChange} : std::vector<std::int32_t>{};
    EXPECT_EQ(statuses, statusesSent());
  }
}

// The filter rings on after an impulse: the count starts after its last loud output.
TEST_F(VowelFilterTest, EngagedOutputSettlesMoreThan1000SamplesAfterItsLastLoudOne) {
  const std::vector<float> impulse = makeSignal(TestSignal::Impulse, 6000);
  const std::vector<float> response = bankOutput(1, 44100.0f, impulse);
  std::int32_t lastLoud = 0;
  for (std::int32_t i = 0; i < 6000; ++i)
    if (std::fabs(response[i]) > quietThreshold) lastLoud = i;
  ASSERT_GT(lastLoud, 100);
  ASSERT_LT(lastLoud + 1002, 6000);

  openWith(0.0f, 1);
  run({impulse.begin(), impulse.begin() + lastLoud + 1001}); // 1000 quiet at the end
  EXPECT_FALSE(settling());
  feed(0.0f, 1);
  EXPECT_TRUE(settling());
}

TEST_F(VowelFilterTest, QuietCountRunsAcrossCallsAndRestartsAfterALoudSample) {
  openWith(0.0f, 0);
  feed(0.0f, 600);
  feed(0.0f, 400);
  EXPECT_FALSE(settling());
  in[0] = 1.0f; // loud, then 999 quiet: 999
  std::fill(in.begin() + 1, in.begin() + 1000, 0.0f);
  driver.process(0, 1000);
  EXPECT_FALSE(settling());
  feed(0.0f, 2);
  EXPECT_TRUE(settling());
}

TEST_F(VowelFilterTest, SettlingSleepsAfterOneBlockOfQuietOutput) {
  driver.setBlockSize(256);
  openWith(0.0f, 0);
  feed(0.0f, 1001);
  EXPECT_TRUE(settling());
  const ModuleRecord* r = driver.record;
  const std::vector<HostCall> entering = {
      request(r, HostRequest::GetSampleClock),
      request(r, HostRequest::SetPinStatus, VowelFilter::outPin, oneChange, 0),
      request(r, HostRequest::ProcessRoutineChanged),
  };
  EXPECT_EQ(entering, host.calls);

  // Each quiet call re-arms the countdown before counting down, without a routine change.
  host.calls.clear();
  for (int i = 0; i < 5; ++i) feed(0.0f, 255);
  EXPECT_EQ(0, sleeps());
  EXPECT_EQ(std::vector<std::int32_t>(5, oneChange), statusesSent());
  const auto made = requests();
  EXPECT_EQ(0, std::count(made.begin(), made.end(),
                          static_cast<std::int32_t>(HostRequest::ProcessRoutineChanged)));
  feed(0.0f, 256);
  EXPECT_EQ(1, sleeps());
  EXPECT_EQ(static_cast<std::int32_t>(HostRequest::Sleep), requests().back());
  feed(0.0f, 256);
  EXPECT_EQ(2, sleeps());
  EXPECT_TRUE(settling());
}

// "In" as the host last delivered it: a OneChange has fallen back to Static,
// and a host without an "In" pin has nothing streaming.
TEST_F(VowelFilterTest, SettlingAsksToSleepOnlyWhileInDoesNotStream) {
  const struct {
    const char* in;
    std::int32_t pinCount;
    PinStatus delivered; // sent before the quiet samples, unless nothing is
    bool deliver;
    bool sleeps;
  } cases[] = {
      {"never delivered", 4, PinStatus::Static, false, true},
      {"Static", 4, PinStatus::Static, true, true},
      {"OneChange", 4, PinStatus::OneChange, true, true},
      {"Streaming", 4, PinStatus::Streaming, true, false},
      {"no In pin", 0, PinStatus::Streaming, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    host.pinCount = c.pinCount;
    driver.setBlockSize(256);
    openWith(0.0f, 0);
    if (c.deliver) driver.pinStatus(VowelFilter::inPin, c.delivered);
    feed(0.0f, 1001);
    ASSERT_TRUE(settling());
    host.calls.clear();
    for (int call = 0; call < 3; ++call) feed(0.0f, 256);
    EXPECT_EQ(c.sleeps ? 3 : 0, sleeps());
    // Settling goes on either way: each quiet call announces OneChange again.
    if (c.pinCount == 4) {
      EXPECT_EQ(std::vector<std::int32_t>(3, oneChange), statusesSent());
    }
    EXPECT_TRUE(settling());
  }
}

// A loud output sample (by magnitude) in a call while Settling: "Out" streams
// again and processMain runs, with no countdown and no sleep request in that
// call; a call that ends with more than 1000 quiet samples stays Settling,
// and one that ends with exactly 1000 does not.
TEST_F(VowelFilterTest, LoudOutputWhileSettlingRunsAgain) {
  const float limit = quietThreshold;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float loud;            // the first sample of the call; the rest are quiet
    std::int32_t count;
    bool wakes;
  } cases[] = {
      {0.5f, 256, true},
      {-0.5f, 256, true},
      {std::nextafter(limit, 1.0f), 256, true},
      {-std::nextafter(limit, 1.0f), 256, true},
      {limit, 256, false},
      {-limit, 256, false},
      {nan, 256, false},
      {0.5f, 1001, true},  // exactly 1000 quiet samples after it
      {0.5f, 1002, false}, // 1001 quiet samples after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "loud " << c.loud << " count " << c.count);
    driver.setBlockSize(256);
    openWith(0.0f, 0);
    feed(0.0f, 1001);
    ASSERT_TRUE(settling());
    host.calls.clear();
    std::fill(in.begin(), in.begin() + c.count, 0.0f);
    in[0] = c.loud;
    driver.process(0, c.count);
    const ModuleRecord* r = driver.record;
    const std::vector<HostCall> woken = {
        request(r, HostRequest::GetSampleClock),
        request(r, HostRequest::SetPinStatus, VowelFilter::outPin, streaming, 0),
        request(r, HostRequest::ProcessRoutineChanged),
    };
    const std::vector<HostCall> stillSettling = {
        request(r, HostRequest::GetSampleClock),
        request(r, HostRequest::SetPinStatus, VowelFilter::outPin, oneChange, 0),
        request(r, HostRequest::Sleep),
    };
    EXPECT_EQ(c.wakes ? woken : stillSettling, host.calls);
    EXPECT_EQ(!c.wakes, settling());
  }
}

// The countdown is the block size less the call's count, held within 32 bits.
TEST_F(VowelFilterTest, TheCountdownSaturatesAtTheLimits) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::int32_t blockSize, count;
    bool sleeps;
  } cases[] = {
      {largest, 256, false}, {largest, -1, false}, {lowest, 256, true},
      {lowest, 0, true},     {0, 0, true},         {1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "block size " << c.blockSize << " count " << c.count);
    openWith(0.0f, 0);
    feed(0.0f, 1001);
    driver.setBlockSize(c.blockSize);
    host.calls.clear();
    driver.process(0, c.count);
    EXPECT_EQ(c.sleeps ? 1 : 0, sleeps());
    EXPECT_TRUE(settling());
  }
}

TEST_F(VowelFilterTest, EmptyCallAfterQuietStillAnnouncesSettling) {
  openWith(0.0f, 0);
  feed(0.0f, 1001);
  host.calls.clear();
  out[0] = 7.0f;
  driver.record->processEntry(driver.record->moduleObject, 0, 0);
  EXPECT_EQ(7.0f, out[0]);
  EXPECT_EQ(std::vector<std::int32_t>{oneChange}, statusesSent());
}

TEST_F(VowelFilterTest, BlockSizeChangeWhileSettlingTakesEffectAtTheNextRearm) {
  driver.setBlockSize(256);
  openWith(0.0f, 0);
  feed(0.0f, 1001);
  driver.setBlockSize(100);
  feed(0.0f, 150); // re-armed to 100, then counted down past 0
  EXPECT_EQ(1, sleeps());
}

TEST_F(VowelFilterTest, AmongPinStatusChangesOnlyOneOnInWakesTheModule) {
  openWith(0.0f, 0);
  feed(0.0f, 1001);
  host.calls.clear();
  changeGain(1.0f);
  changeVowel(3);
  driver.pinStatus(VowelFilter::outPin, PinStatus::Streaming);
  EXPECT_TRUE(settling());
  EXPECT_TRUE(statusesSent().empty());

  driver.pinStatus(VowelFilter::inPin, PinStatus::Static);
  EXPECT_FALSE(settling());
  EXPECT_EQ(std::vector<std::int32_t>{streaming}, statusesSent());
  EXPECT_EQ(static_cast<std::int32_t>(HostRequest::ProcessRoutineChanged), requests().back());

  // The quiet count starts again from zero.
  openWith(0.0f, 0);
  feed(0.0f, 900);
  driver.pinStatus(VowelFilter::inPin, PinStatus::Streaming);
  feed(0.0f, 900);
  EXPECT_FALSE(settling());
}

TEST_F(VowelFilterTest, CallRoutineEventsDoNothing) {
  openWith(0.0f, 0);
  driver.event({0, static_cast<std::int32_t>(EventType::CallRoutine), 0, 0,
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(SettlingModule::settlingRoutine.routine)), 0});
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(settling());
}

TEST(VowelFilterWithFewPins, ProcessesNothingWithoutBothAudioBuffers) {
  for (std::int32_t pinCount : {0, 1, 2, 3}) {
    SCOPED_TRACE(pinCount);
    ScriptedHost host;
    host.pinCount = pinCount;
    RecordDriver driver{makeModule(0, 1, ScriptedHost::callback, &host)};
    std::vector<float> in(2000, 0.0f), gain(2000, 1.0f);
    // The host writes only the variables of the pins it holds.
    PinDescription description{};
    float* buffers[] = {in.data(), gain.data()};
    for (std::int32_t pin = 0; pin < std::min(pinCount, 2); ++pin) {
      driver.describe(pin, description);
      std::memcpy(description.variable, &buffers[pin], sizeof(float*));
    }
    driver.open();
    host.calls.clear();
    driver.process(0, 2000);
    driver.pinStatus(0, PinStatus::Streaming);
    driver.pinStatus(3, PinStatus::Streaming);
    for (const HostCall& call : host.calls)
      EXPECT_NE(static_cast<std::int32_t>(HostRequest::SetPinStatus), call.opcode);
    EXPECT_NE(SettlingModule::settlingRoutine.routine, driver.record->processEntry);
    driver.close();
  }
}

} // namespace
