/*
 * Checks how the app's folders follow from HOME and how bytes that are not UTF-8 become text.
 * Folder cases set HOME through a scoped guard, call the argument-free lookups and compare whole
 * paths; the guard puts the earlier HOME back when the body ends, so the cases stay independent.
 * Text cases send one byte string through the replacing, validating and path functions, whose
 * answers must agree.
 */
#include "paths/paths.h"

#include <gtest/gtest.h>

#include "paths/temp_home.h"

namespace {

struct HomeCase {
  const char* name;
  std::optional<std::string> home;
  std::filesystem::path data_dir;
};

class DataFolder : public ::testing::TestWithParam<HomeCase> {};

TEST_P(DataFolder, FollowsHome) {
  const HomeCase& c = GetParam();
  core_test::ScopedHome home(c.home);
  EXPECT_EQ(paths::app_data_dir(), c.data_dir);
  EXPECT_EQ(paths::certs_dir(), c.data_dir / "certs");
  EXPECT_EQ(paths::logs_dir(), c.data_dir / "logs");
}

// An unset HOME and one that is not valid UTF-8 both give the relative folder under "./". The byte
// 0xC4 opens a two-byte sequence, so "/home/a\xc4" ends too early and is dropped whole, not
// repaired.
INSTANTIATE_TEST_SUITE_P(
    Homes, DataFolder,
    ::testing::Values(HomeCase{"set", "/home/ayse", "/home/ayse/Library/Application Support/riv.ovadadurav.azo"},
                      HomeCase{"turkish", "/home/ayşe", "/home/ayşe/Library/Application Support/riv.ovadadurav.azo"},
                      HomeCase{"unset", std::nullopt, "./Library/Application Support/riv.ovadadurav.azo"},
                      HomeCase{"not_utf8", "/home/\xff\xfe", "./Library/Application Support/riv.ovadadurav.azo"},
                      HomeCase{"truncated_sequence", "/home/a\xc4", "./Library/Application Support/riv.ovadadurav.azo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolderLookup, CreatesNothingOnAFreshAccount) {
  core_test::TempHome home;
  const auto data_dir = paths::app_data_dir();
  (void)paths::certs_dir();
  (void)paths::logs_dir();
  EXPECT_EQ(data_dir, home.data_dir());
  // Library is the topmost folder on the way, so its absence proves that no lookup made a part of
  // the path.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library"));
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::string text;
  bool valid;
};

class Utf8Lossy : public ::testing::TestWithParam<Utf8Case> {};

const std::string kFffd = "\xEF\xBF\xBD";

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(paths::utf8_lossy(c.bytes), c.text);
  EXPECT_EQ(paths::is_valid_utf8(c.bytes), c.valid);
  EXPECT_EQ(paths::to_text(std::filesystem::path(c.bytes)), c.text);
}

// One replacement stands for each longest run that could still begin a valid sequence: E2 82 at
// the end gives one, while E0 80 AF gives three because 80 may not follow E0.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Lossy,
                         ::testing::Values(Utf8Case{"ascii", "/tmp/a b", "/tmp/a b", true},
                                           Utf8Case{"turkish", "Çağrı Şişli", "Çağrı Şişli", true},
                                           Utf8Case{"four_bytes", "\xF0\x9F\x93\xB1", "\xF0\x9F\x93\xB1", true},
                                           Utf8Case{"lone_continuation", "a\x80z", "a" + kFffd + "z", false},
                                           Utf8Case{"invalid_lead", "\xFF", kFffd, false},
                                           Utf8Case{"truncated_at_end", "a\xE2\x82", "a" + kFffd, false},
                                           Utf8Case{"truncated_before_ascii", "\xF0\x9F\x98z", kFffd + "z", false},
                                           Utf8Case{"overlong_two_bytes", "\xC0\xAF", kFffd + kFffd, false},
                                           Utf8Case{"overlong_three_bytes", "\xE0\x80\xAF", kFffd + kFffd + kFffd, false},
                                           Utf8Case{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd, false},
                                           Utf8Case{"past_max", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, false},
                                           Utf8Case{"max", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
