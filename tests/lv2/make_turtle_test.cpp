// The project's version as the LV2 minor and micro versions make_turtle
// writes into the bundle (lv2/lv2_version.h): releases even, development
// builds between them odd, later versions greater.

#include "lv2/lv2_version.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

struct Mapping {
  const char* version;
  int minor;
  int micro;
};

TEST(Lv2Version, EachVersionMapsToItsMinorAndMicro) {
  const Mapping mappings[] = {{"1.0.0", 2, 0},     {"1.1.0", 4, 0},     {"1.1.3", 4, 6},
                              {"1.10.2", 22, 4},   {"1.0.0-dev", 1, 0}, {"1.2.0-dev", 5, 0},
                              {"1.1.1-dev", 4, 1}, {"1.1.4-dev", 4, 7}};
  for (const Mapping& mapping : mappings) {
    const auto lv2 = lv2Version(mapping.version, 1);
    ASSERT_TRUE(lv2.has_value()) << mapping.version;
    EXPECT_EQ(mapping.minor, lv2->minor) << mapping.version;
    EXPECT_EQ(mapping.micro, lv2->micro) << mapping.version;
  }
}

TEST(Lv2Version, AVersionOfAnotherMajorOrFormIsRefused) {
  for (const char* version : {"2.0.0", "0.9.0", "1.1", "1.1.0.0", "1.01.0", "v1.1.0", "1.1.0-rc1", "1.-1.0", "1.+1.0",
                              "", "1.1.0 ", " 1.1.0", "1.1234567.0"})
    EXPECT_FALSE(lv2Version(version, 1).has_value()) << '"' << version << '"';
}

// In the order they are made, each version compares greater than the one
// before; releases show, development builds are hidden.
TEST(Lv2Version, LaterVersionsCompareGreaterAndOnlyReleasesAreEvenAndNonZero) {
  const char* versions[] = {"1.0.0-dev", "1.0.0", "1.0.1-dev", "1.0.1", "1.0.2", "1.1.0-dev", "1.1.0",
                            "1.1.1-dev", "1.1.1", "1.2.0-dev", "1.2.0", "1.9.9",   "1.10.0-dev", "1.10.0"};
  std::pair<int, int> before{-1, -1};
  for (const std::string version : versions) {
    const auto lv2 = lv2Version(version, 1);
    ASSERT_TRUE(lv2.has_value()) << version;
    const std::pair<int, int> now{lv2->minor, lv2->micro};
    EXPECT_LT(before, now) << version;
    const bool release = version.find('-') == std::string::npos;
    const bool shown = lv2->minor > 0 && lv2->minor % 2 == 0 && lv2->micro % 2 == 0;
    EXPECT_EQ(release, shown) << version;
    before = now;
  }
}

} // namespace
