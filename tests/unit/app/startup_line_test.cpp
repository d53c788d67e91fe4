/*
 * Compares two text helpers with fixed strings: one cuts a configured version down to its three
 * numbers, the other builds the Turkish line that names version, installation and data folder.
 */
#include <gtest/gtest.h>

#include "app/startup.h"

namespace {

struct VersionCase {
  const char* configured;
  const char* shown;
};

class VersionTriple : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionTriple, ShowsMajorMinorPatch) { EXPECT_EQ(app::version_triple(GetParam().configured), GetParam().shown); }

// Pre-release and build parts are dropped alone or together, and numbers may have several digits:
// "10.20.30-rc.1+x" gives "10.20.30".
INSTANTIATE_TEST_SUITE_P(Versions, VersionTriple,
                         ::testing::Values(VersionCase{"2.0.6", "2.0.6"}, VersionCase{"2.0.6-beta.1", "2.0.6"},
                                           VersionCase{"2.0.6+build.7", "2.0.6"},
                                           VersionCase{"10.20.30-rc.1+x", "10.20.30"}));

TEST(StartupLine, NamesVersionInstallationAndDataFolder) {
  EXPECT_EQ(app::startup_line("2.0.6", "/home/ayşe/Library/Application Support/riv.ovadadurav.azo"),
            "KIVO ZADUVA 2.0.6 açılıyor. Kurulum: kayıtsız (kayıtlı sürüm: kayıtsız). Veri klasörü: "
            "/home/ayşe/Library/Application Support/riv.ovadadurav.azo");
}

TEST(StartupLine, ShowsAnInvalidFolderNameWithReplacementCharacters) {
  // The byte FF never occurs in UTF-8, so it becomes U+FFFD, written EF BF BD.
  EXPECT_EQ(app::startup_line("2.0.6", "/home/\xff/x"),
            "KIVO ZADUVA 2.0.6 açılıyor. Kurulum: kayıtsız (kayıtlı sürüm: kayıtsız). Veri klasörü: /home/\xEF\xBF\xBD/x");
}

}  // namespace
