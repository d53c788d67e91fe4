/*
 * Checks the shop profile from text to disk and back: strict parsing, the fixed JSON form, loading
 * with a fallback to defaults, and saving with cleaned texts. The two directions differ on purpose
 * in how they treat trouble: read_profile and save return an error, while load returns a plain
 * profile and hides the cause behind the default. Tests that touch files use a temporary home for
 * each test and write "firma.json" directly when they need a particular starting state. The
 * failure tests compare the file before and after, because a refused or broken save must not cost
 * the user the earlier profile.
 */
#include "setup/setup.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "paths/temp_home.h"

namespace {

namespace fs = std::filesystem;
using setup::ShopProfile;

// A private HOME for each test, so the data folder is empty and nobody else's.
class ProfileTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return home_.data_dir(); }
  fs::path profile_file() const { return data_dir() / "firma.json"; }

  // Plants raw text without going through save, so damaged or unusual files can be tested. The
  // temporary stream closes at the end of its statement, which puts the bytes in the file before
  // the caller goes on; binary mode keeps line breaks as given.
  void write_profile_file(const std::string& text) {
    fs::create_directories(data_dir());
    std::ofstream(profile_file(), std::ios::binary) << text;
  }
  std::string profile_file_text() const { return core_test::read_bytes(profile_file()); }

  core_test::TempHome home_;
};

// Four empty texts and completed false, the value load falls back to.
const ShopProfile kDefault{};

struct ReadCase {
  const char* name;
  std::string text;
  std::optional<ShopProfile> expected;  // nullopt: refused
  // Rows that name no word accept any wording, as where the text is not valid JSON at all.
  const char* fault = "";               // a word the refusal must carry
};

TEST(ReadProfile, FollowsTheStrictRules) {
  const ShopProfile full{"Kivo GSM", "Ayşe Yılmaz", "0532", "İstanbul", true};
  // Differs from full only in completed, so the rows that leave the flag out show that it defaults
  // to false.
  const ShopProfile open{"Kivo GSM", "Ayşe Yılmaz", "0532", "İstanbul", false};
  const ReadCase cases[] = {
      {"object",
       R"({"companyName":"Kivo GSM","ownerName":"Ayşe Yılmaz","phone":"0532","city":"İstanbul","completed":true})", full},
      {"keys in another order",
       R"({"completed":true,"city":"İstanbul","phone":"0532","ownerName":"Ayşe Yılmaz","companyName":"Kivo GSM"})", full},
      {"completed missing", R"({"companyName":"Kivo GSM","ownerName":"Ayşe Yılmaz","phone":"0532","city":"İstanbul"})",
       open},
      {"unknown keys of every kind",
       R"({"x":{"companyName":1,"y":[1,{"z":null}]},"companyName":"Kivo GSM","ownerName":"Ayşe Yılmaz","phone":"0532","city":"İstanbul","completed":false,"n":1.5})",
       open},
      {"white space around the value", " \t\r\n[\"Kivo GSM\",\"Ayşe Yılmaz\",\"0532\",\"İstanbul\",true] \r\n\t ", full},
      {"array of four texts", R"(["Kivo GSM","Ayşe Yılmaz","0532","İstanbul"])", open},
      {"array of five", R"(["Kivo GSM","Ayşe Yılmaz","0532","İstanbul",false])", open},
      {"escaped texts", R"({"companyName":"A\"B\\C\u015f","ownerName":"","phone":"","city":""})",
       ShopProfile{"A\"B\\C\xC5\x9F", "", "", "", false}},
      {"a key given twice", R"({"companyName":"A","companyName":"B","ownerName":"","phone":"","city":""})", std::nullopt,
       "duplicate"},
      {"completed given twice",
       R"({"companyName":"A","ownerName":"","phone":"","city":"","completed":true,"completed":true})", std::nullopt,
       "duplicate"},
      {"a text missing", R"({"companyName":"A","ownerName":"","phone":""})", std::nullopt, "city"},
      {"a text null", R"({"companyName":"A","ownerName":"","phone":null,"city":""})", std::nullopt, "phone"},
      {"a text as a number", R"({"companyName":5,"ownerName":"","phone":"","city":""})", std::nullopt, "companyName"},
      {"completed null", R"({"companyName":"A","ownerName":"","phone":"","city":"","completed":null})", std::nullopt,
       "completed"},
      {"completed as text", R"({"companyName":"A","ownerName":"","phone":"","city":"","completed":"true"})", std::nullopt,
       "completed"},
      {"completed as a number", R"({"companyName":"A","ownerName":"","phone":"","city":"","completed":1})", std::nullopt,
       "completed"},
      {"array of three", R"(["A","B","C"])", std::nullopt, "length"},
      {"array of six", R"(["A","B","C","D",true,true])", std::nullopt, "length"},
      {"array with a number", R"(["A","B",5,"D"])", std::nullopt, "phone"},
      {"array whose fifth is not a boolean", R"(["A","B","C","D","yes"])", std::nullopt, "completed"},
      {"a string", R"("Kivo")", std::nullopt, "ShopProfile"},
      {"null", "null", std::nullopt, "ShopProfile"},
      {"a number", "12", std::nullopt, "ShopProfile"},
      {"a second value after it", R"({"companyName":"A","ownerName":"","phone":"","city":""} {})", std::nullopt},
      {"text after it", R"({"companyName":"A","ownerName":"","phone":"","city":""}x)", std::nullopt},
      {"not UTF-8", "{\"companyName\":\"\xFF\",\"ownerName\":\"\",\"phone\":\"\",\"city\":\"\"}", std::nullopt},
      {"not JSON", "companyName=A", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // An ASSERT that fails ends the whole loop, so later rows do not run; the trace names the row
  // that stopped it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = setup::read_profile(c.text);
    if (c.expected) {
      ASSERT_TRUE(read.ok()) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      ASSERT_FALSE(read.ok());
      // Looks for the word anywhere in the message, so the rest of the wording can change. For an
      // array it is still the field's name: a number in third place is reported as "phone".
      EXPECT_NE(read.error().find(c.fault), std::string::npos) << read.error();
    }
  }
}

TEST(ProfileJson, WritesTheFiveKeysInFieldOrder) {
  ShopProfile profile{"Kivo \"GSM\"", "Ayşe", "0 532", "İstanbul", true};
  // Compared as text and not as parsed JSON, so that the key order is tested too.
  EXPECT_EQ(setup::to_json(profile).dump(),
            R"({"companyName":"Kivo \"GSM\"","ownerName":"Ayşe","phone":"0 532","city":"İstanbul","completed":true})");
  EXPECT_EQ(setup::to_json(ShopProfile{}).dump(),
            R"({"companyName":"","ownerName":"","phone":"","city":"","completed":false})");
}

TEST_F(ProfileTest, LoadGivesTheDefaultForAnythingItCannotRead) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    ShopProfile expected;
  };
  // Loading is all or nothing: one null phone gives the full default, not a profile with one empty
  // field. Texts are not trimmed here, unlike in save, so "  Kivo  " comes back with its blanks.
  const Case cases[] = {
      {"no file", std::nullopt, kDefault},
      {"a sound file",
       "{\n  \"companyName\": \"Kivo\",\n  \"ownerName\": \"Ali\",\n  \"phone\": \"1\",\n  \"city\": \"Van\",\n"
       "  \"completed\": true\n}",
       ShopProfile{"Kivo", "Ali", "1", "Van", true}},
      {"values kept exactly, blanks included", R"({"companyName":"  Kivo  ","ownerName":"","phone":"","city":""})",
       ShopProfile{"  Kivo  ", "", "", "", false}},
      {"completed left out", R"({"companyName":"Kivo","ownerName":"Ali","phone":"1","city":"Van"})",
       ShopProfile{"Kivo", "Ali", "1", "Van", false}},
      {"array of four", R"(["Kivo","Ali","1","Van"])", ShopProfile{"Kivo", "Ali", "1", "Van", false}},
      {"trailing line breaks", "{\"companyName\":\"Kivo\",\"ownerName\":\"\",\"phone\":\"\",\"city\":\"\"}\r\n\n",
       ShopProfile{"Kivo", "", "", "", false}},
      {"phone null: every field lost, not only the broken one",
       R"({"companyName":"Kivo","ownerName":"Ali","phone":null,"city":"Van","completed":true})", kDefault},
      {"a field missing", R"({"companyName":"Kivo","ownerName":"Ali","phone":"1","completed":true})", kDefault},
      {"a duplicate key", R"({"companyName":"Kivo","companyName":"X","ownerName":"","phone":"","city":""})", kDefault},
      {"a second value", R"({"companyName":"Kivo","ownerName":"","phone":"","city":""}{"a":1})", kDefault},
      {"damaged half-written file", "{\n  \"companyName\": \"Ki", kDefault},
      {"empty file", "", kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Each row starts without the previous row's file. The overload with an error code does not
    // throw, which suits the first row, where nothing has been written yet.
    fs::remove(profile_file(), ec);
    if (c.file) write_profile_file(*c.file);
    EXPECT_EQ(setup::load(), c.expected);
  }
}

TEST_F(ProfileTest, LoadOfAFolderInPlaceOfTheFileGivesTheDefault) {
  // Makes "firma.json" itself a folder, so the path exists but cannot be read as a file.
  fs::create_directories(profile_file() / "inner");
  EXPECT_EQ(setup::load(), kDefault);
}

TEST_F(ProfileTest, SaveWritesTheExactPrettyBytes) {
  auto saved = setup::save(ShopProfile{"Kivo \"GSM\" \\ Şube", "Ayşe Yılmaz", "0532 111 22 33", "İstanbul", true});
  ASSERT_TRUE(saved.ok()) << saved.error();
  // The literal is split after \x9F because a hex escape takes in every hex digit that follows,
  // and the "e" of the name would become part of it.
  const std::string expected =
      "{\n"
      "  \"companyName\": \"Kivo \\\"GSM\\\" \\\\ \xC5\x9E"
      "ube\",\n"
      "  \"ownerName\": \"Ay\xC5\x9F"
      "e Y\xC4\xB1lmaz\",\n"
      "  \"phone\": \"0532 111 22 33\",\n"
      "  \"city\": \"\xC4\xB0stanbul\",\n"
      "  \"completed\": true\n"
      "}";
  EXPECT_EQ(profile_file_text(), expected);
  // File, formatter and returned profile must agree, so a caller can show what save returned
  // without loading it again.
  EXPECT_EQ(setup::to_file_text(*saved), expected);
  EXPECT_EQ(setup::load(), *saved);
}

TEST_F(ProfileTest, SaveCleansTheTexts) {
  const std::string sh = "\xC5\x9F";  // "ş": one character, two bytes
  std::string name130, name120;
  // 130 characters are 260 bytes here. The cut must leave 120 characters, 240 bytes; counting
  // bytes would leave only 60 characters, and an odd limit would split one in half.
  for (int i = 0; i < 130; ++i) name130 += sh;
  for (int i = 0; i < 120; ++i) name120 += sh;
  std::string ascii130(130, 'a');
  // Blanks outside ASCII, each two or three bytes in UTF-8. Trimming has to recognise them as
  // whole characters, since a test of single bytes would miss them.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", line_separator = "\xE2\x80\xA8";

  struct Case {
    const char* name;
    ShopProfile given;
    ShopProfile expected;
  };
  // The third row fixes the order of the two steps: 3 blanks, 120 characters and 3 blanks make
  // 126. Trimming first keeps all 120; cutting first would leave 117 after the trim.
  const Case cases[] = {
      {"blanks of every kind trimmed at both ends, inner ones kept",
       ShopProfile{" \t" + nbsp + "Kivo  GSM" + ideographic + "\n", "\r\nAli" + line_separator, "  0532 ", "\vVan\f", true},
       ShopProfile{"Kivo  GSM", "Ali", "0532", "Van", true}},
      {"cut after 120 characters, not bytes", ShopProfile{name130, ascii130, "", "", false},
       ShopProfile{name120, std::string(120, 'a'), "", "", false}},
      {"blanks do not count towards the 120", ShopProfile{"   " + name120 + "   ", "", "", "", false},
       ShopProfile{name120, "", "", "", false}},
      {"completed stays as given", ShopProfile{"Kivo", "", "", "", false}, ShopProfile{"Kivo", "", "", "", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto saved = setup::save(c.given);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(*saved, c.expected);
    // The cleaned form must be what reaches the disk, not only what is returned.
    EXPECT_EQ(setup::load(), c.expected);
    EXPECT_EQ(profile_file_text(), setup::to_file_text(c.expected));
  }
}

TEST_F(ProfileTest, SaveRefusesAnEmptyShopNameAndLeavesTheFile) {
  // The old file is in the array form, which save does not write, so any rewrite of it would
  // change the text.
  const std::string old_text = R"(["Eski","","",""])";
  write_profile_file(old_text);
  // The last name consists of a no-break space and an ideographic space, so the emptiness test
  // must come after the full trim.
  for (const char* name : {"", "   ", "\t\n", "\xC2\xA0\xE3\x80\x80"}) {
    SCOPED_TRACE(name);
    auto saved = setup::save(ShopProfile{name, "Ali", "1", "Van", true});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Firma adı boş olamaz.");
    EXPECT_EQ(profile_file_text(), old_text);
  }
}

TEST_F(ProfileTest, SaveCreatesTheDataFolder) {
  // The temporary home starts without the data folder; this makes sure the save below is what
  // creates it.
  ASSERT_FALSE(fs::exists(data_dir()));
  auto saved = setup::save(ShopProfile{"Kivo", "", "", "", true});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_TRUE(fs::is_regular_file(profile_file()));
  // Nothing but the profile is left behind in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, SaveReportsAFolderItCannotCreate) {
  // A plain file named "Library" stands in the path of the data folder, so creating the folders
  // fails before any profile is written.
  std::ofstream(home_.path() / "Library") << "a file where the folder should be";
  auto saved = setup::save(ShopProfile{"Kivo", "", "", "", true});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Klasör oluşturulamadı: ", 0), 0u) << saved.error();
  // The cause given by the system must follow the fixed prefix.
  EXPECT_GT(saved.error().size(), std::string("Klasör oluşturulamadı: ").size());
}

TEST_F(ProfileTest, SaveReportsAFileItCannotWrite) {
  // A folder that is not empty stands where the file belongs, and a file cannot be renamed over it
  // or opened for writing there.
  fs::create_directories(profile_file() / "inner");
  auto saved = setup::save(ShopProfile{"Kivo", "", "", "", true});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Kaydedilemedi: ", 0), 0u) << saved.error();
  // The failed save may not clear the obstacle away by deleting what it holds.
  EXPECT_TRUE(fs::is_directory(profile_file() / "inner"));
}

TEST_F(ProfileTest, SaveReportsTextTheJsonWriterRefuses) {
  write_profile_file(R"(["Eski","","",""])");
  // The byte FF does not occur in valid UTF-8. The name is not blank, so it passes the rule on
  // empty names and fails only when the JSON text is made; the old file must still be whole at
  // that point.
  auto saved = setup::save(ShopProfile{"Kivo \xFF", "", "", "", true});
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Kaydedilemedi: ", 0), 0u) << saved.error();
  EXPECT_EQ(profile_file_text(), R"(["Eski","","",""])");
}

// A write that fails partway (here: the file-size limit, as a full disk would) must leave the
// previous profile readable instead of a truncated file.
TEST_F(ProfileTest, AFailedSaveKeepsThePreviousProfile) {
  ASSERT_TRUE(setup::save(ShopProfile{"Eski Dükkan", "Ali", "1", "Van", true}).ok());
  const std::string before = profile_file_text();

  struct rlimit saved_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  // Going over the file-size limit raises SIGXFSZ, which ends the process by default. With the
  // signal ignored the write fails with an error that save can report, so this has to come before
  // the limit is lowered.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved_limit;
  // Sixteen bytes are fewer than the profile text needs, so the write breaks off partway. Only the
  // soft limit is lowered, since an ordinary process could not raise the hard limit again.
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = setup::save(ShopProfile{"Yeni Dükkan", "Veli", "2", "Muş", true});
  // Limit and handler are put back before the first check: an ASSERT that fails returns at once
  // and would leave the rest of the program unable to write larger files.
  setrlimit(RLIMIT_FSIZE, &saved_limit);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind("Kaydedilemedi: ", 0), 0u) << saved.error();
  EXPECT_EQ(profile_file_text(), before);
  EXPECT_EQ(setup::load(), (ShopProfile{"Eski Dükkan", "Ali", "1", "Van", true}));
  // The profile is the only entry, so no partly written temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data_dir()), fs::directory_iterator()), 1);
}

}  // namespace
