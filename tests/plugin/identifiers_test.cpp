// The identifiers that saved sessions hold: any change here orphans them.
#include <cstring>

#include <gtest/gtest.h>

#include "plugin/identifiers.h"

TEST(PluginIdentifiers, NeverChange) {
  struct Row {
    const PluginIdentity& identity;
    const char* name;
    std::int32_t channels;
    const char* lv2Uri;
    const char* clapId;
    std::uint32_t vst3[4];
  };
  const Row rows[] = {
      {monoPlugin, "Vowel Filter", 1, "urn:teskar:vowel-filter:mono", "teskar.vowel-filter.mono",
       {0xC8D11691u, 0x7C5E5D73u, 0x995ECEF5u, 0x8AE563ADu}},
      {stereoPlugin, "Vowel Filter Stereo", 2, "urn:teskar:vowel-filter:stereo", "teskar.vowel-filter.stereo",
       {0x35C1DE1Au, 0xC99859F4u, 0xBDCF5A97u, 0x77B2A30Fu}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lv2Uri);
    EXPECT_STREQ(row.identity.name, row.name);
    EXPECT_EQ(row.identity.channelCount, row.channels);
    EXPECT_STREQ(row.identity.lv2Uri, row.lv2Uri);
    EXPECT_STREQ(row.identity.clapId, row.clapId);
    for (int word = 0; word < 4; ++word) EXPECT_EQ(row.identity.vst3ClassId[word], row.vst3[word]);
  }
  EXPECT_EQ(std::size(pluginIdentities), 2u);
  EXPECT_EQ(pluginIdentities[0], &monoPlugin);
  EXPECT_EQ(pluginIdentities[1], &stereoPlugin);
  EXPECT_STREQ(pluginVendor, "Teskar");
  EXPECT_EQ(vowelParameter, 0u);
  EXPECT_EQ(glideParameter, 1u);
  EXPECT_EQ(bypassParameter, 2u);
}
