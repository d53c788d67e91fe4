/*
 * Checks how version texts are parsed and ordered. order_of parses two texts and compares them,
 * the order table runs each pair in both directions, and the other tests look at parse_version
 * alone: which texts it refuses, and how it splits one that it accepts.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater/version.h"

namespace shell::updater {
namespace {

// Returns a value whose sign tells the order. An unreadable text fails the test through
// ADD_FAILURE, since ASSERT cannot be used in a function that returns a value, and 99 then stands
// in for the comparison.
int order_of(const std::string& a, const std::string& b) {
  auto left = parse_version(a);
  auto right = parse_version(b);
  if (!left || !right) ADD_FAILURE() << "unreadable: " << a << " / " << b;
  if (!left || !right) return 99;
  return compare_versions(*left, *right);
}

TEST(VersionOrder, FollowsSemanticVersionPrecedence) {
  struct Case {
    std::string a;
    std::string b;
    int order;  // sign of a compared with b
  };
  // "beta.2" comes before "beta.11" because 2 < 11, but "alpha-2" comes after "alpha-10" because
  // the byte "2" is above "1". The last pair needs all 64 unsigned bits: a double would round both
  // numbers to the same value.
  const std::vector<Case> cases = {
      {"2.0.7", "2.0.6", 1},
      {"2.0.6", "2.0.6", 0},
      {"2.0.5", "2.0.6", -1},
      {"v2.0.7", "2.0.6", 1},
      {"v2.0.6", "2.0.6", 0},
      {"2.1.0", "2.0.9", 1},
      {"3.0.0", "2.99.99", 1},
      {"2.0.10", "2.0.9", 1},  // numbers, not texts
      {"10.0.0", "9.0.0", 1},
      {"2.0.7-rc.1", "2.0.6", 1},
      {"2.0.6-rc.1", "2.0.6", -1},  // a pre-release comes before its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numbers before words
      {"1.0.0-alpha.beta", "1.0.0-beta", -1},
      {"1.0.0-beta", "1.0.0-beta.2", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},  // numeric identifiers by value
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-RC.1", "1.0.0-rc.1", -1},        // words by their bytes: upper case first
      {"1.0.0-alpha-2", "1.0.0-alpha-10", 1},  // hyphenated words are words
      {"2.0.6+build.5", "2.0.6", 0},           // build metadata takes no part
      {"2.0.6+build.5", "2.0.6+build.6", 0},
      {"2.0.7+x", "2.0.6", 1},
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    int order = order_of(c.a, c.b);
    // Only the sign counts: an order of 5 gives 1 - 0 = 1.
    EXPECT_EQ((order > 0) - (order < 0), c.order);
    int reverse = order_of(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << "the order is not antisymmetric";
  }
}

TEST(VersionText, RefusesWhatIsNotASemanticVersion) {
  // The last entry is 2^64, one more than the largest number accepted in the order table.
  const std::vector<std::string> refused = {
      "",         "2",
      "2.0",      "2.0.6.1",
      "2.0.x",    "02.0.6",
      "2.00.6",   "2.0.06",
      "V2.0.6",   "vv2.0.6",
      " 2.0.6",   "2.0.6 ",
      "2.0.6-",   "2.0.6-rc..1",
      "2.0.6-01", "2.0.6-rc_1",
      "2.0.6+",   "2.0.6+a..b",
      "-2.0.6",   "2.-1.6",
      "2.0.6-ç",  "18446744073709551616.0.0",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text);
    auto parsed = parse_version(text);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error(), "invalid version `" + text + "`");
  }
}

TEST(VersionText, KeepsItsParts) {
  // The leading v is dropped, the pre-release is split at its dots, and the build metadata stays
  // one text.
  auto parsed = parse_version("v2.10.3-rc.1+linux.7");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->major, 2u);
  EXPECT_EQ(parsed->minor, 10u);
  EXPECT_EQ(parsed->patch, 3u);
  EXPECT_EQ(parsed->prerelease, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(parsed->build, "linux.7");
}

}  // namespace
}  // namespace shell::updater
