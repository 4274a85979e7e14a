/*
 * Checks that vowelNames has one name per index through lastVowel with Off first, that the filter
 * bank counts lastVowel vowels, and that vowelListText is the names joined by commas.
 */
#include "dsp/vowels.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "dsp/formant_filter_bank.h"

namespace {

TEST(Vowels, TheNamesAreOffThenEveryRowOfTheTableAndTheListTextJoinsThem) {
  ASSERT_EQ(static_cast<std::size_t>(lastVowel) + 1, std::size(vowelNames));
  EXPECT_EQ(FormantFilterBank::vowelCount, lastVowel);
  EXPECT_STREQ("Off", vowelNames[vowelOff]);
  std::string joined;
  for (const char* name : vowelNames) joined += (joined.empty() ? "" : ",") + std::string(name);
  EXPECT_EQ(vowelListText, joined);
}

} // namespace
