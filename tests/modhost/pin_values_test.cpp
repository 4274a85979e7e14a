/*
 * Checks pin lookup and the reading of pin values against the testPins table. findPin resolves a
 * name to a place in the table, parsePinValue turns text into a PinValue for one pin, and
 * defaultPinValue reads a pin's defaultText the same way. Every refusal arrives as a HostFailure
 * with Failure::Pin and a message that starts by naming the pin.
 */
#include "modhost/pin_values.h"

#include <gtest/gtest.h>

#include "host_kit/failure.h"
#include "tests/modhost/pin_table.h"

namespace {

TEST(FindPin, ByExactNameElseByNameIgnoringCase) {
  const auto pins = testPins();
  EXPECT_EQ(2u, findPin(pins, "Vowel"));
  EXPECT_EQ(2u, findPin(pins, "vowel"));
  EXPECT_EQ(3u, findPin(pins, "OUT"));
  // ADD_FAILURE is reached only if findPin returns instead of throwing for a name that matches no
  // pin, even ignoring case.
  try {
    findPin(pins, "Vowl");
    ADD_FAILURE();
  } catch (const HostFailure& failure) {
    EXPECT_EQ(Failure::Pin, failure.failure);
    EXPECT_STREQ("unknown pin \"Vowl\"; the module's pins are In, Gain, Vowel, Out, Word, Stored",
                 failure.what());
  }
}

// Matching ignores case ("o" gives 7) and uses the whole text, not a prefix ("oo" gives 8, not 7).
// A number such as "10" is read as an index. List pins leave the level at 0, and audio pins leave
// the entry at 0.
TEST(ParsePinValue, ListEntriesByNameOrIndexAndAudioLevelsAsNumbers) {
  const auto pins = testPins();
  const struct {
    std::size_t pin;
    const char* text;
    std::int16_t entry;
    float level;
  } cases[] = {
      {2, "O", 7, 0.0f},     {2, "o", 7, 0.0f},     {2, "oo", 8, 0.0f},  {2, "off", 0, 0.0f},
      {2, "UH", 10, 0.0f},   {2, "10", 10, 0.0f},   {2, "0", 0, 0.0f},   {1, "1", 0, 1.0f},
      {1, "-0.25", 0, -0.25f}, {1, "1e-3", 0, 0.001f}, {0, "0.5", 0, 0.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PinValue value = parsePinValue(pins, c.pin, c.text);
    EXPECT_EQ(c.pin, value.pin);
    EXPECT_EQ(c.entry, value.entry);
    EXPECT_EQ(c.level, value.level);
  }
}

// Numbers must be finite and fit a float ("1e99" is refused), must fill the whole text, and must
// have no leading space. An index must lie within 0 to 10.
TEST(ParsePinValue, RefusesWhatThePinCannotTake) {
  const auto pins = testPins();
  const struct {
    std::size_t pin;
    const char* text;
    const char* message;
  } cases[] = {
      {2, "Z", "pin Vowel has no entry \"Z\"; it takes Off, A, AE, E, EE, ER, I, O, OO, U, UH, "
               "or an index from 0 to 10"},
      {2, "11", "pin Vowel has no entry \"11\""},
      {2, "-1", "pin Vowel has no entry \"-1\""},
      {2, "", "pin Vowel has no entry \"\""},
      {1, "loud", "pin Gain takes a number, not \"loud\""},
      {1, "1x", "pin Gain takes a number, not \"1x\""},
      {1, "", "pin Gain takes a number, not \"\""},
      {1, " 1", "pin Gain takes a number, not \" 1\""},
      {1, "nan", "pin Gain takes a number, not \"nan\""},
      {1, "inf", "pin Gain takes a number, not \"inf\""},
      {1, "1e99", "pin Gain takes a number, not \"1e99\""},
      {3, "1", "pin Out is an output; only inputs take values"},
      {4, "1", "pin Word cannot be set by this host"},
      {5, "X", "pin Stored cannot be set by this host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parsePinValue(pins, c.pin, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const HostFailure& failure) {
      EXPECT_EQ(Failure::Pin, failure.failure);
      // A find result of 0 means the message only has to begin with the expected text, so "11" may
      // still go on to list the entries.
      EXPECT_EQ(0u, std::string(failure.what()).find(c.message)) << failure.what();
    }
  }
}

// "EE" resolves to entry 4, as parsePinValue would read it. "half" is no number, yet
// defaultPinValue returns level 0 instead of throwing.
TEST(DefaultPinValue, ReadsTheDefaultTextAsAValueOfThePin) {
  const auto pins = testPins();
  EXPECT_EQ(0.5f, defaultPinValue(pins, 1).level);
  EXPECT_EQ(0, defaultPinValue(pins, 2).entry);
  auto changed = pins;
  changed[2].defaultText = "EE";
  changed[1].defaultText = "half";
  EXPECT_EQ(4, defaultPinValue(changed, 2).entry);
  EXPECT_EQ(0.0f, defaultPinValue(changed, 1).level);
}

} // namespace
