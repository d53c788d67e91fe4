/*
 * Feeds hand-built JSON manifests to read_release and checks which of three outcomes comes back: a
 * release to offer, no release, or a failure text. The table test folds the outcome into one
 * string, so a single comparison covers the decision, the version, the chosen url and the wording
 * of errors. A second test reads the optional fields of an offer, and the last compares
 * running_platform with the platform macros of the build. No network or file is involved; the
 * running version is passed in as 2.0.6.
 */
#include <gtest/gtest.h>

#include "shell/plugins/updater/manifest.h"

namespace shell::updater {
namespace {

using nlohmann::json;

// The defaults form an entry that read_release accepts, so a case overrides just the part it wants
// to break. The signature is merely carried along here; nothing in these tests verifies it.
json entry(std::string url = "https://dl.example.net/kivo-2.0.7.tar.gz", std::string signature = "c2ln") {
  return json{{"url", url}, {"signature", signature}};
}

// Both parameters are json rather than text or a map, so that cases can pass null, a number or an
// array where a string or an object belongs.
json manifest(json version, json platforms) {
  return json{{"version", version},
              {"notes", "Kasa ekranı hızlandı.\nYeni rapor."},
              {"pub_date", "2026-01-05T10:00:00Z"},
              {"platforms", platforms}};
}

// The cases also pin the order of the decisions. Version 2.0.5 with an empty `platforms` yields
// "none", while 2.0.7 without our platform is a failure: an entry for this platform matters once
// the version is known to be newer. Pre-releases rank below their release, so 2.0.7-rc.1 is newer
// than 2.0.6 but 2.0.6-rc.9 is not, and build metadata as in 2.0.6+rebuild does not count.
TEST(Manifest, OffersOnlyANewerReleaseForThisPlatform) {
  const std::string platform = "linux-x86_64";
  struct Case {
    std::string name;
    json manifest;
    std::string expected;  // "none", "offer <version> <url>" or the failure
  };
  // The two entries have different urls, so picking the wrong platform would show up in the
  // "offer" string.
  json ours = {{"linux-x86_64", entry()}, {"darwin-aarch64", entry("https://dl.example.net/mac.tar.gz")}};
  const std::vector<Case> cases = {
      {"newer", manifest("2.0.7", ours), "offer 2.0.7 https://dl.example.net/kivo-2.0.7.tar.gz"},
      {"v prefix", manifest("v2.0.7", ours), "offer v2.0.7 https://dl.example.net/kivo-2.0.7.tar.gz"},
      {"newer minor", manifest("2.1.0", ours), "offer 2.1.0 https://dl.example.net/kivo-2.0.7.tar.gz"},
      {"newer pre-release", manifest("2.0.7-rc.1", ours), "offer 2.0.7-rc.1 https://dl.example.net/kivo-2.0.7.tar.gz"},
      {"equal", manifest("2.0.6", ours), "none"},
      {"equal with v", manifest("v2.0.6", ours), "none"},
      {"equal but for build metadata", manifest("2.0.6+rebuild", ours), "none"},
      {"older", manifest("2.0.5", ours), "none"},
      {"pre-release of the running one", manifest("2.0.6-rc.9", ours), "none"},
      {"older, nothing for this platform", manifest("2.0.5", json::object()), "none"},
      {"missing version", json{{"platforms", ours}}, "the manifest has no `version`"},
      {"null version", manifest(nullptr, ours), "the manifest has no `version`"},
      {"numeric version", manifest(207, ours), "the manifest's `version` is not a non-empty text"},
      {"bad version", manifest("2.0.7.1", ours), "the manifest's invalid version `2.0.7.1`"},
      {"missing platforms", json{{"version", "2.0.7"}}, "the manifest has no `platforms` object"},
      {"platforms not an object", manifest("2.0.7", json::array()), "the manifest has no `platforms` object"},
      {"missing platform", manifest("2.0.7", json{{"darwin-aarch64", entry()}}),
       "the manifest offers 2.0.7 for no `linux-x86_64` platform"},
      {"platform entry not an object", manifest("2.0.7", json{{"linux-x86_64", "https://x"}}),
       "the manifest offers 2.0.7 for no `linux-x86_64` platform"},
      {"missing url", manifest("2.0.7", json{{"linux-x86_64", {{"signature", "c2ln"}}}}),
       "the `linux-x86_64` entry has no `url`"},
      {"missing signature", manifest("2.0.7", json{{"linux-x86_64", {{"url", "https://dl.example.net/a.tar.gz"}}}}),
       "the `linux-x86_64` entry has no `signature`"},
      {"empty signature", manifest("2.0.7", json{{"linux-x86_64", entry("https://dl.example.net/a.tar.gz", "")}}),
       "the `linux-x86_64` entry's `signature` is not a non-empty text"},
      {"plain http", manifest("2.0.7", json{{"linux-x86_64", entry("http://dl.example.net/a.tar.gz")}}),
       "the `linux-x86_64` entry's url is not an https address: http://dl.example.net/a.tar.gz"},
      {"upper-case scheme is still https", manifest("2.0.7", json{{"linux-x86_64", entry("HTTPS://dl.example.net/a")}}),
       "offer 2.0.7 HTTPS://dl.example.net/a"},
      {"no host", manifest("2.0.7", json{{"linux-x86_64", entry("https:///a.tar.gz")}}),
       "the `linux-x86_64` entry's url is not an https address: https:///a.tar.gz"},
      {"not a URL", manifest("2.0.7", json{{"linux-x86_64", entry("kivo-2.0.7.tar.gz")}}),
       "the `linux-x86_64` entry's url is not an https address: kivo-2.0.7.tar.gz"},
      {"file URL", manifest("2.0.7", json{{"linux-x86_64", entry("file:///tmp/a.tar.gz")}}),
       "the `linux-x86_64` entry's url is not an https address: file:///tmp/a.tar.gz"},
      {"notes of the wrong type", json{{"version", "2.0.7"}, {"notes", 5}, {"platforms", ours}},
       "the manifest's `notes` is not a text"},
      {"date of the wrong type", json{{"version", "2.0.7"}, {"pub_date", false}, {"platforms", ours}},
       "the manifest's `pub_date` is not a text"},
      {"not an object", json::array({"2.0.7"}), "the manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result has two layers: the outer one holds a failure or a value, and the value is an
    // optional that is empty when there is nothing newer. The outer layer has to be tested first,
    // since a failure has no optional to look into.
    auto release = read_release(c.manifest, "2.0.6", platform);
    std::string outcome;
    if (!release) {
      outcome = release.error();
    } else if (!*release) {
      outcome = "none";
    } else {
      // The version is printed as the release holds it, which is how "v2.0.7" shows that the
      // prefix is ignored for comparing but kept in the offer.
      outcome = "offer " + (*release)->version + " " + (*release)->url;
    }
    EXPECT_EQ(outcome, c.expected);
  }
}

TEST(Manifest, CarriesNotesDateAndSignatureOfTheOffer) {
  auto release = read_release(manifest("2.0.7", json{{"linux-x86_64", entry()}}), "2.0.6", "linux-x86_64");
  ASSERT_TRUE(release.ok()) << release.error();
  ASSERT_TRUE(release->has_value());
  EXPECT_EQ((*release)->notes, "Kasa ekranı hızlandı.\nYeni rapor.");
  EXPECT_EQ((*release)->date, "2026-01-05T10:00:00Z");
  EXPECT_EQ((*release)->signature, "c2ln");

  // A null `notes` and an absent `pub_date` both end as empty optionals. That differs from a value
  // of the wrong type, such as the number 5 in the table above, which makes the whole manifest
  // fail.
  json bare = {{"version", "2.0.7"}, {"notes", nullptr}, {"platforms", {{"linux-x86_64", entry()}}}};
  release = read_release(bare, "2.0.6", "linux-x86_64");
  ASSERT_TRUE(release.ok()) << release.error();
  ASSERT_TRUE(release->has_value());
  EXPECT_FALSE((*release)->notes.has_value());
  EXPECT_FALSE((*release)->date.has_value());
}

TEST(Manifest, NamesThisBuildsPlatform) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(running_platform(), "linux-x86_64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(running_platform(), "linux-aarch64");
#else
  // On other platforms the exact name is left open; it just must not be empty.
  EXPECT_FALSE(running_platform().empty());
#endif
}

}  // namespace
}  // namespace shell::updater
