#include "modhost/automation.h"

#include <gtest/gtest.h>

#include "host_kit/failure.h"
#include "tests/modhost/pin_table.h"

namespace {

std::vector<PinChange> resolve(const std::string& text, std::uint32_t rate = 44100) {
  return resolveAutomation(parseAutomation(text, "steps.json"), testPins(), rate, "steps.json");
}

TEST(Automation, ChangesLandOnSamplesInTimeOrder) {
  const auto changes = resolve(R"([
    {"at": "2.5s",  "pin": "Vowel", "value": "O"},
    {"at": 22050,   "pin": "Gain",  "value": 1},
    {"at": "250ms", "pin": "gain",  "value": "0.25"},
    {"at": ".5s",   "pin": "Vowel", "value": 3},
    {"at": "0.5s",  "pin": "Vowel", "value": "EE"},
    {"at": "1.s",   "pin": "Gain",  "value": 1e-3},
    {"at": "0.00001s", "pin": "Vowel", "value": "A"},
    {"at": "0.00002S", "pin": "Vowel", "value": "E"},
    {"at": "500MS", "pin": "Gain",  "value": 2},
    {"at": "1Ms",   "pin": "Vowel", "value": "O"}
  ])");
  const struct {
    std::int64_t frame;
    std::size_t pin;
    std::int16_t entry;
    float level;
  } expected[] = {
      {0, 2, 1, 0.0f},        // 0.441 samples, rounded to the nearest
      {1, 2, 3, 0.0f},        // 0.882 samples, rounded to the nearest
      {44, 2, 7, 0.0f},       // 44.1 samples; units in any case
      {11025, 1, 0, 0.25f},
      {22050, 1, 0, 1.0f},    // equal frames keep the file's order
      {22050, 2, 3, 0.0f},
      {22050, 2, 4, 0.0f},
      {22050, 1, 0, 2.0f},
      {44100, 1, 0, 0.001f},
      {110250, 2, 7, 0.0f},
  };
  ASSERT_EQ(std::size(expected), changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].frame, changes[i].frame);
    EXPECT_EQ(expected[i].pin, changes[i].value.pin);
    EXPECT_EQ(expected[i].entry, changes[i].value.entry);
    EXPECT_EQ(expected[i].level, changes[i].value.level);
  }
  EXPECT_EQ(48000, resolve(R"([{"at": "1s", "pin": "Gain", "value": 1}])", 48000)[0].frame);
  EXPECT_TRUE(resolve("[]").empty());
}

// The latest sample a change may name is 2^40, as a sample index or as a time.
TEST(Automation, AChangeMayLandOnSampleTwoToTheFortieth) {
  constexpr std::int64_t latest = std::int64_t{1} << 40;
  EXPECT_EQ(latest, resolve(R"([{"at": 1099511627776, "pin": "Gain", "value": 1}])")[0].frame);
  EXPECT_EQ(latest, resolve(R"([{"at": "1099511627.776s", "pin": "Gain", "value": 1}])", 1000)[0].frame);
  EXPECT_THROW(resolve(R"([{"at": "1099511627.777s", "pin": "Gain", "value": 1}])", 1000), HostFailure);
}

TEST(Automation, MalformedFilesSayWhereAndWhat) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"[{\"at\": 0,", "steps.json: not valid JSON: parse error at line 1, column 11"},
      {"", "steps.json: not valid JSON"},
      {R"({"at": 0, "pin": "Gain", "value": 1})", "steps.json: must be a list of changes"},
      {R"([1])", "steps.json: entry 1: not an object"},
      {R"([{"at": 0, "pin": "Gain", "value": 1}, {"at": 0, "pin": "Gain"}])", "steps.json: entry 2: no \"value\""},
      {R"([{"pin": "Gain", "value": 1}])", "entry 1: no \"at\""},
      {R"([{"at": 0, "pin": "Gain", "value": 1, "time": 2}])", "entry 1: unknown key \"time\""},
      {R"([{"at": -5, "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be a sample index or a time"},
      {R"([{"at": 2.5, "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be a sample index or a time"},
      {R"([{"at": "2.5", "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be a sample index or a time"},
      {R"([{"at": "2.5sec", "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be"},
      {R"([{"at": "-1s", "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be"},
      {R"([{"at": "s", "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be"},
      {R"([{"at": 1e15, "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be"},
      {R"([{"at": 10000000000000, "pin": "Gain", "value": 1}])", "entry 1: \"at\" is too late"},
      {R"([{"at": 1099511627777, "pin": "Gain", "value": 1}])", "entry 1: \"at\" is too late"}, // 2^40 + 1
      {R"([{"at": 9223372036854775808, "pin": "Gain", "value": 1}])", "entry 1: \"at\" is too late"}, // 2^63
      {R"([{"at": 18446744073709551615, "pin": "Gain", "value": 1}])", "entry 1: \"at\" is too late"},
      {R"([{"at": 18446744073709551616, "pin": "Gain", "value": 1}])", "entry 1: \"at\" must be"}, // a float
      {R"([{"at": 1984e444, "pin": "Gain", "value": 1}])", "steps.json: entry 1: a number too large to read"},
      {R"([{"at": 0, "pin": "Gain", "value": 1}, {"at": 0, "pin": "Gain", "value": -1e999}])",
       "steps.json: entry 2: a number too large to read"},
      {R"([{"at": 0, "pin": "Gain", "value": 1}, 5e400])", "steps.json: entry 2: a number too large to read"},
      {R"([[0], {"at": [1e309], "pin": "Gain", "value": 1}])", "steps.json: entry 2: a number too large to read"},
      {R"(1e999)", "steps.json: a number too large to read"},
      {R"([{"at": 0, "pin": 2, "value": 1}])", "entry 1: \"pin\" must be a pin's name"},
      {R"([{"at": 0, "pin": "Gain", "value": true}])", "entry 1: \"value\" must be a string or a number"},
      {R"([{"at": 0, "pin": "Gain", "value": null}])", "entry 1: \"value\" must be a string or a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parseAutomation(c.text, "steps.json");
      ADD_FAILURE() << "parsed";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(Failure::Automation, failure.failure);
      EXPECT_NE(std::string::npos, std::string(failure.what()).find(c.message)) << failure.what();
    }
  }
}

TEST(Automation, UnknownPinsAndValuesAreThePinsFault) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"([{"at": 0, "pin": "Gain", "value": 1}, {"at": 5, "pin": "Vowl", "value": "O"}])",
       "steps.json: entry 2: unknown pin \"Vowl\""},
      {R"([{"at": 0, "pin": "Vowel", "value": "Z"}])", "steps.json: entry 1: pin Vowel has no entry \"Z\""},
      {R"([{"at": 0, "pin": "Vowel", "value": 7.5}])", "steps.json: entry 1: pin Vowel has no entry \"7.5\""},
      {R"([{"at": "30000000s", "pin": "Gain", "value": 1}])", "steps.json: entry 1: \"at\" is too late"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      resolve(c.text);
      ADD_FAILURE() << "resolved";
    } catch (const HostFailure& failure) {
      EXPECT_NE(std::string::npos, std::string(failure.what()).find(c.message)) << failure.what();
    }
  }
}

} // namespace
