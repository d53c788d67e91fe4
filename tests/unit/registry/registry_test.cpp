/*
 * Checks how the preferences file is encoded, decoded, loaded and updated by key. Tests that touch
 * the disk first make a TempHome, because the calls under test take no folder and find the file
 * through HOME. Encoding is compared byte for byte; on bad input, reading must give no preferences
 * and the port lookup must give 8443. The store tests then follow a write through its temporary
 * file to the final one, including the failures that must leave existing data alone.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include "paths/temp_home.h"

namespace {

using Json = nlohmann::json;
using registry::other::Preferences;

std::filesystem::path preferences_folder(const core_test::TempHome& home) {
  return home.path() / "Library" / "Preferences";
}
std::filesystem::path preferences_file(const core_test::TempHome& home) {
  return preferences_folder(home) / "riv.ovadadurav.azo.json";
}

struct EncodeCase {
  const char* name;
  Preferences preferences;
  std::string bytes;
};

class PreferencesWriter : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(PreferencesWriter, WritesTheExactBytes) {
  EXPECT_EQ(registry::other::encode(GetParam().preferences), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PreferencesWriter,
    ::testing::Values(
        EncodeCase{"empty", {}, "{}"}, EncodeCase{"one_key", {{"DataDir", "/home/a"}}, "{\n  \"DataDir\": \"/home/a\"\n}"},
        EncodeCase{"byte_order",
                   {{"ServerPort", 8443}, {"a", true}, {"ServerEnabled", 1}, {"DataDir", "/x"}, {"Z", nullptr}},
                   "{\n  \"DataDir\": \"/x\",\n  \"ServerEnabled\": 1,\n  \"ServerPort\": 8443,\n  \"Z\": null,\n"
                   "  \"a\": true\n}"},
        EncodeCase{"nested",
                   {{"list", Json::array({1, Json::object({{"b", 2}, {"a", "x"}})})}, {"none", Json::array()}},
                   "{\n  \"list\": [\n    1,\n    {\n      \"a\": \"x\",\n      \"b\": 2\n    }\n  ],\n"
                   "  \"none\": []\n}"},
        EncodeCase{"escapes_only_quote_backslash_and_controls",
                   {{"k", "\"\\\n\t\x01\x7f/ğ€"}},
                   "{\n  \"k\": \"\\\"\\\\\\n\\t\\u0001\x7f/ğ€\"\n}"},
        EncodeCase{"numbers",
                   {{"f", 8443.0}, {"n", -1}, {"u", 18446744073709551615ull}},
                   "{\n  \"f\": 8443.0,\n  \"n\": -1,\n  \"u\": 18446744073709551615\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  std::string text;
  Preferences preferences;
};

class PreferencesReader : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PreferencesReader, ReadsAnObjectOrNothing) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(registry::other::decode(c.text), c.preferences);

  // The same text must give the same result from a string and from a file, so the file is put
  // under the temporary HOME before load() looks for it.
  core_test::TempHome home;
  core_test::write_bytes(preferences_file(home), c.text);
  EXPECT_EQ(registry::other::load(), c.preferences);
}

// Only a text that is one whole object counts: a valid array or number gives nothing, and so does
// an object followed by a letter or a second object. A leading byte order mark is refused too,
// though the JSON library's own parser would skip it.
INSTANTIATE_TEST_SUITE_P(
    Files, PreferencesReader,
    ::testing::Values(DecodeCase{"object", "{\"ServerPort\": 9000, \"X\": [1]}", {{"ServerPort", 9000}, {"X", {1}}}},
                      DecodeCase{"white_space_around", " \n{\"a\":1}\n\t ", {{"a", 1}}}, DecodeCase{"array", "[1,2]", {}},
                      DecodeCase{"bare_number", "8443", {}}, DecodeCase{"invalid", "{\"a\":", {}},
                      DecodeCase{"text_after_object", "{\"a\":1} x", {}}, DecodeCase{"second_object", "{\"a\":1}{}", {}},
                      DecodeCase{"byte_order_mark", "\xEF\xBB\xBF{\"a\":1}", {}}, DecodeCase{"empty_file", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferencesReader, MissingFileIsEmpty) {
  core_test::TempHome home;
  EXPECT_TRUE(registry::other::load().empty());
  EXPECT_EQ(registry::other::file(), preferences_file(home));
}

struct PortCase {
  const char* name;
  // Empty means that no file is written at all, not an empty file.
  std::string file;
  std::uint16_t port;
};

class ServerPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(ServerPort, UsesOnlyAnIntegerInRange) {
  core_test::TempHome home;
  if (!GetParam().file.empty()) core_test::write_bytes(preferences_file(home), GetParam().file);
  EXPECT_EQ(registry::other::server_port(), GetParam().port);
}

// Only integers from 1024 to 65535 are taken; the other cases give 8443. 9000.0 and 9e3 equal an
// allowed port but parse as floats, and they show the fallback, which 8443.0 alone could not.
// 65536 would become 0 if cut to 16 bits, and 18446744073709551616 is 2^64, one more than an
// unsigned 64-bit integer holds.
INSTANTIATE_TEST_SUITE_P(
    Values, ServerPort,
    ::testing::Values(
        PortCase{"lowest", R"({"ServerPort": 1024})", 1024}, PortCase{"highest", R"({"ServerPort": 65535})", 65535},
        PortCase{"typical", R"({"ServerPort": 9443, "ServerEnabled": 1})", 9443},
        PortCase{"below", R"({"ServerPort": 1023})", 8443}, PortCase{"above", R"({"ServerPort": 65536})", 8443},
        PortCase{"negative", R"({"ServerPort": -1})", 8443}, PortCase{"zero", R"({"ServerPort": 0})", 8443},
        PortCase{"fraction", R"({"ServerPort": 8443.0})", 8443},
        PortCase{"fraction_other", R"({"ServerPort": 9000.0})", 8443}, PortCase{"exponent", R"({"ServerPort": 9e3})", 8443},
        PortCase{"text", R"({"ServerPort": "9000"})", 8443}, PortCase{"boolean", R"({"ServerPort": true})", 8443},
        PortCase{"huge", R"({"ServerPort": 18446744073709551616})", 8443},
        PortCase{"missing_key", R"({"ServerEnabled": 1})", 8443}, PortCase{"array_file", R"([{"ServerPort": 9000}])", 8443},
        PortCase{"invalid_file", R"({"ServerPort": 9000)", 8443}, PortCase{"no_file", "", 8443}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreferencesStore, CreatesTheFolderAndWritesOneKey) {
  core_test::TempHome home;
  ASSERT_TRUE(registry::other::store("ServerEnabled", 1).ok());
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)), "{\n  \"ServerEnabled\": 1\n}");
  EXPECT_FALSE(std::filesystem::exists(preferences_folder(home) / "riv.ovadadurav.azo.json.tmp"));
}

TEST(PreferencesStore, KeepsEveryOtherKeyAndReplacesItsOwn) {
  core_test::TempHome home;
  core_test::write_bytes(preferences_file(home),
                         R"({"Unknown": {"z": [1, "ü"], "a": null}, "ServerPort": 9000, "ServerEnabled": 1})");
  ASSERT_TRUE(registry::other::store("ServerEnabled", 0).ok());
  // The nested object is sorted as well: it was read as "z", "a" and comes back as "a", "z", its
  // values unchanged.
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)),
            "{\n  \"ServerEnabled\": 0,\n  \"ServerPort\": 9000,\n  \"Unknown\": {\n    \"a\": null,\n"
            "    \"z\": [\n      1,\n      \"ü\"\n    ]\n  }\n}");
}

TEST(PreferencesStore, ReplacesADamagedFileWithTheOneKey) {
  core_test::TempHome home;
  // Valid JSON but not an object, so it reads as no preferences and the array's contents are
  // dropped.
  core_test::write_bytes(preferences_file(home), "[\"ServerPort\", 9000]");
  ASSERT_TRUE(registry::other::store("ServerPort", 9000).ok());
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)), "{\n  \"ServerPort\": 9000\n}");
}

TEST(PreferencesStore, ReplacesATemporaryFileLeftByAnEarlierWrite) {
  core_test::TempHome home;
  core_test::write_bytes(preferences_folder(home) / "riv.ovadadurav.azo.json.tmp", "{\"half");
  ASSERT_TRUE(registry::other::store("DataDir", "/d").ok());
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)), "{\n  \"DataDir\": \"/d\"\n}");
  EXPECT_FALSE(std::filesystem::exists(preferences_folder(home) / "riv.ovadadurav.azo.json.tmp"));
}

TEST(PreferencesStore, AnswersTheFolderErrorAndWritesNothing) {
  core_test::TempHome home;
  // A plain file in the place of the folder Library makes it impossible to create Preferences
  // below it.
  core_test::write_bytes(home.path() / "Library", "not a folder");
  auto stored = registry::other::store("ServerPort", 9000);
  ASSERT_FALSE(stored.ok());
  EXPECT_FALSE(stored.error().empty());
  EXPECT_EQ(core_test::read_bytes(home.path() / "Library"), "not a folder");
}

TEST(PreferencesStore, LeavesTheFileAsItWasWhenTheTemporaryFileCannotBeWritten) {
  core_test::TempHome home;
  const std::string before = "{\n  \"ServerPort\": 9000\n}";
  core_test::write_bytes(preferences_file(home), before);
  // A folder in the temporary file's place cannot be opened for writing.
  std::filesystem::create_directories(preferences_folder(home) / "riv.ovadadurav.azo.json.tmp" / "x");
  auto stored = registry::other::store("ServerPort", 9100);
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)), before);
}

TEST(PreferencesStore, StartServerStopLeavesTheThreeKeysInOrder) {
  core_test::TempHome home;
  registry::other::publish_data_dir(home.data_dir());
  // The path is pasted in without escaping, which holds as long as the temporary folder's path has
  // no quote, backslash or control character.
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)), "{\n  \"DataDir\": \"" + home.data_dir().string() + "\"\n}");
  ASSERT_TRUE(registry::other::store("ServerEnabled", 1).ok());
  ASSERT_TRUE(registry::other::store("ServerPort", 9443).ok());
  ASSERT_TRUE(registry::other::store("ServerEnabled", 0).ok());
  EXPECT_EQ(core_test::read_bytes(preferences_file(home)),
            "{\n  \"DataDir\": \"" + home.data_dir().string() + "\",\n  \"ServerEnabled\": 0,\n  \"ServerPort\": 9443\n}");
  // The port is still 9443 after ServerEnabled went to 0: switching off does not reset it.
  EXPECT_EQ(registry::other::server_port(), 9443);
}

TEST(PreferencesStore, PublishesAnInvalidPathWithReplacementCharacters) {
  core_test::TempHome home;
  registry::other::publish_data_dir(
      "/veri/\xff"
      "klas\xc3");
  // JSON text has to be UTF-8, so the lone 0xFF and the cut-off 0xC3 each become one replacement
  // character; the readable part of the path stays.
  EXPECT_EQ(registry::other::load().at("DataDir"), "/veri/\xEF\xBF\xBDklas\xEF\xBF\xBD");
}

}  // namespace
