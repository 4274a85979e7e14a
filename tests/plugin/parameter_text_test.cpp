// The parameters' text, apart from any format: what a host shows, and what a
// user types in read back to the value a C++ literal of it has.
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plugin/controls.h"
#include "plugin/parameter_text.h"
#include "tests/support/bits.h"

namespace {

std::string shown(void (*write)(double, char*, std::size_t), double value, std::size_t size = 64) {
  char text[64];
  std::memset(text, '#', sizeof text);
  write(value, text, size);
  return text;
}

TEST(ParameterText, GlideShowsItsMillisecondsToTwoDecimals) {
  struct Row {
    double position;
    const char* text;
  };
  const Row rows[] = {
      {0.0, "0.00 ms"},
      {1.0, "1000.00 ms"},
      {2.0, "1000.00 ms"},
      {-1.0, "0.00 ms"},
      {std::numeric_limits<double>::quiet_NaN(), "0.00 ms"},
      {0.5, "62.50 ms"},
      {glidePosition(30.0), "30.00 ms"},
      {glidePosition(12.3456789), "12.35 ms"},
      {glidePosition(0.004), "0.00 ms"},
      {glidePosition(0.006), "0.01 ms"},
      {glidePosition(999.994), "999.99 ms"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.text, shown(glideText, row.position)) << row.position;
}

TEST(ParameterText, ATextThatDoesNotFitIsCutShortAndEnded) {
  EXPECT_EQ("100", shown(glideText, 1.0, 4));
  EXPECT_EQ("", shown(glideText, 1.0, 1));
  char text[4] = {'#', '#', '#', '#'};
  glideText(1.0, text, 0);
  vowelText(3, text, 0);
  bypassText(true, text, 0);
  EXPECT_EQ(0, std::memcmp(text, "####", 4)) << "a size of 0 writes nothing";
  vowelText(8, text, 2);
  EXPECT_STREQ("O", text);
}

TEST(ParameterText, VowelsAndBypassShowTheirNames) {
  const char* names[] = {"Off", "A", "AE", "E", "EE", "ER", "I", "O", "OO", "U", "UH"};
  char text[16];
  for (std::int16_t vowel = 0; vowel <= 10; ++vowel) {
    vowelText(vowel, text, sizeof text);
    EXPECT_STREQ(names[vowel], text);
    EXPECT_EQ(vowel, vowelFromText(names[vowel]));
  }
  bypassText(true, text, sizeof text);
  EXPECT_STREQ("On", text);
  bypassText(false, text, sizeof text);
  EXPECT_STREQ("Off", text);
}

TEST(ParameterText, ReadsWhatAUserTypes) {
  const std::optional<std::int16_t> noVowel;
  const struct {
    const char* text;
    std::optional<std::int16_t> vowel;
  } vowels[] = {{"oo", 8},       {" uh ", 10},   {"OFF", 0},     {"ae", 2},     {"3", 3},      {"10", 10},
                {"07", 7},       {"4.0", 4},     {"11", noVowel}, {"-1", noVowel}, {"2.5", noVowel}, {"Q", noVowel},
                {"", noVowel},   {"A1", noVowel}, {"O O", noVowel}, {"e e", noVowel}};
  for (const auto& row : vowels) EXPECT_EQ(row.vowel, vowelFromText(row.text)) << '"' << row.text << '"';

  const std::optional<bool> noSwitch;
  const struct {
    const char* text;
    std::optional<bool> bypassed;
  } switches[] = {{"On", true}, {" off", false}, {"1", true}, {"0", false}, {"yes", noSwitch}, {"", noSwitch}};
  for (const auto& row : switches) EXPECT_EQ(row.bypassed, bypassFromText(row.text)) << '"' << row.text << '"';
}

// Milliseconds typed in give the position of the double nearest the number
// typed: bit for bit what glidePosition gives for the literal.
TEST(ParameterText, AGlideTypedInIsTheNearestDoubleToTheNumberTyped) {
  const std::optional<double> none;
  const struct {
    const char* text;
    std::optional<double> milliseconds;
  } rows[] = {
      {"30", 30.0},
      {"30 ms", 30.0},
      {" 30ms ", 30.0},
      {"30 MS", 30.0},
      {"12.3456789", 12.3456789},
      {"12,5 ms", 12.5},
      {"+0.05", 0.05},
      {".5", 0.5},
      {"5.", 5.0},
      {"0.1", 0.1},
      {"999.999999999999", 999.999999999999},
      {"0.0000001", 0.0000001},
      {"00012.34375", 12.34375},
      {"12.3456789012345678901", 12.3456789012345},
      {"1000", 1000.0},
      {"5000", 5000.0},
      {"123456789012345678901234567890", 1.23456789012345e29},
      {"0", 0.0},
      {"-5", -5.0},
      {"", none},
      {"ms", none},
      {".", none},
      {"1.2.3", none},
      {"1,5,0", none},
      {"1e3", none},
      {"30 s", none},
      {"3 0", none},
      {"abc", none},
      {"--1", none},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << '"' << row.text << '"');
    const std::optional<double> position = glidePositionFromText(row.text);
    ASSERT_EQ(row.milliseconds.has_value(), position.has_value());
    if (position) {
      EXPECT_EQ(bits(glidePosition(*row.milliseconds)), bits(*position));
    }
  }
}

// What a host shows, typed back in, shows the same.
TEST(ParameterText, AGlideShownAndTypedBackShowsTheSame) {
  for (int step = 0; step <= 1000; ++step) {
    const double position = step / 1000.0;
    const std::string text = shown(glideText, position);
    const std::optional<double> typed = glidePositionFromText(text.c_str());
    ASSERT_TRUE(typed.has_value()) << text;
    EXPECT_EQ(text, shown(glideText, *typed)) << position;
  }
}

} // namespace
