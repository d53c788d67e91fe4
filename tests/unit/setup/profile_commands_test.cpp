/*
 * Drives the two shop profile commands through the same command table the application uses, with a
 * temporary home behind them. Each test sends a command name and a JSON payload through run(),
 * which waits for the reply and turns it into one string, so results and failures can be compared
 * as text. The checks then set that reply against "firma.json" on disk: reading must not create
 * it, a save must write the cleaned profile, and a refused save must leave no file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>

#include "app/command_table.h"
#include "paths/temp_home.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;

class ProfileCommands : public ::testing::Test {
 protected:
  fs::path profile_file() const { return home_.data_dir() / "firma.json"; }
  std::string file_text() const { return core_test::read_bytes(profile_file()); }

  // Sends one command and blocks until its responder is called, whether that happens inside the
  // handler or later on another thread. The three ways to get no result stay distinct: "declined"
  // for a name the table does not take, "not answered" after 30 seconds, and "failure: " followed
  // by the error.
  std::string run(const std::string& name, const Json& payload) {
    std::promise<util::Result<Json>> promise;
    auto future = promise.get_future();
    shell::Call call{name, payload,
                     shell::Responder([&promise](util::Result<Json> r) { promise.set_value(std::move(r)); })};
    if (!handler_(app_, call)) return "declined";
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "not answered";
    // A future gives up its value only once, so the reply is kept in a local before it is tested
    // and read.
    auto reply = future.get();
    return reply ? reply->dump() : "failure: " + reply.error();
  }

  core_test::TempHome home_;
  shell::App app_;
  // Holds only the profile entries, so a test cannot reach another command by mistake.
  shell::CommandHandler handler_ = app::command_table(app::profile_entries());
};

TEST_F(ProfileCommands, ReadingRunsInlineAndSavingOnTheRuntime) {
  std::map<std::string, app::Runs> runs;
  for (const auto& entry : app::profile_entries()) runs[entry.name] = entry.runs;
  // Comparing whole maps catches a command that was added or removed as well as one whose way of
  // running has changed.
  EXPECT_EQ(runs, (std::map<std::string, app::Runs>{{"get_shop_profile", app::Runs::Sync},
                                                    {"save_shop_profile", app::Runs::Async}}));
}

TEST_F(ProfileCommands, AFreshInstallationAnswersTheDefaultProfile) {
  auto reply = Json::parse(run("get_shop_profile", Json::object()));
  EXPECT_EQ(reply, Json::parse(R"({"companyName":"","ownerName":"","phone":"","city":"","completed":false})"));
  EXPECT_FALSE(fs::exists(profile_file()));
}

TEST_F(ProfileCommands, SaveAnswersTheCleanedProfileAndTheFileHoldsItsPrettyForm) {
  // The payload holds blanks around the shop name and a key the profile does not know. The reply
  // must have the blanks trimmed and the key dropped, so it is the stored profile and not an echo.
  auto reply = run("save_shop_profile", {{"profile",
                                          {{"companyName", "  Kivo GSM "},
                                           {"ownerName", "Ayşe"},
                                           {"phone", "0532"},
                                           {"city", "Van"},
                                           {"completed", true},
                                           {"unknown", 1}}}});
  auto expected =
      Json::parse(R"({"companyName":"Kivo GSM","ownerName":"Ayşe","phone":"0532","city":"Van","completed":true})");
  EXPECT_EQ(Json::parse(reply), expected);
  // Checked as raw text because indentation, key order and the missing final line break are part
  // of the expected file.
  EXPECT_EQ(file_text(),
            "{\n  \"companyName\": \"Kivo GSM\",\n  \"ownerName\": \"Ayşe\",\n  \"phone\": \"0532\",\n"
            "  \"city\": \"Van\",\n  \"completed\": true\n}");
  EXPECT_EQ(Json::parse(run("get_shop_profile", Json::object())), expected);
}

TEST_F(ProfileCommands, SaveTakesTheArrayForm) {
  // The four texts stand for companyName, ownerName, phone and city in that order; without a fifth
  // value completed becomes false.
  auto reply = run("save_shop_profile", {{"profile", {"Kivo", "Ali", "1", "Muş"}}});
  EXPECT_EQ(Json::parse(reply),
            Json::parse(R"({"companyName":"Kivo","ownerName":"Ali","phone":"1","city":"Muş","completed":false})"));
}

TEST_F(ProfileCommands, SaveRefusals) {
  struct Case {
    const char* name;
    Json payload;
    std::string prefix;
  };
  // Prefixes that end in a colon and a blank leave the parser's own wording open. The last row has
  // a well-formed payload, so its error is the bare rule without the "invalid args" part.
  const Case cases[] = {
      {"no profile", Json::object(),
       "failure: invalid args `profile` for command `save_shop_profile`: command save_shop_profile missing required "
       "key profile"},
      {"city missing",
       {{"profile", {{"companyName", "Kivo"}, {"ownerName", ""}, {"phone", ""}}}},
       "failure: invalid args `profile` for command `save_shop_profile`: missing field `city`"},
      {"phone null",
       {{"profile", {{"companyName", "Kivo"}, {"ownerName", ""}, {"phone", nullptr}, {"city", ""}}}},
       "failure: invalid args `profile` for command `save_shop_profile`: "},
      {"three values",
       {{"profile", {"Kivo", "Ali", "1"}}},
       "failure: invalid args `profile` for command `save_shop_profile`: "},
      {"a blank shop name",
       {{"profile", {{"companyName", "   "}, {"ownerName", ""}, {"phone", ""}, {"city", ""}}}},
       "failure: Firma adı boş olamaz."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = run("save_shop_profile", c.payload);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reply.rfind(c.prefix, 0), 0u) << reply;
    // The rows share one home, so a file written by any refused save would be noticed here.
    EXPECT_FALSE(fs::exists(profile_file()));
  }
}

}  // namespace
