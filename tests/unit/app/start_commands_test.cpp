// What a start had to tell the user, as the page reads it.
#include <gtest/gtest.h>

#include <memory>

#include "app/command_table.h"
#include "app/startup.h"

namespace {

// Calls the entry's body directly instead of going through a command handler, so the answer is in
// hand at once; that is why the entry must be Sync. A failed body or a missing entry comes back as
// text, which the caller's comparison then prints.
std::string start_notices(shell::App& app) {
  for (const auto& entry : app::start_entries()) {
    if (entry.name != "start_notices") continue;
    EXPECT_EQ(entry.runs, app::Runs::Sync);
    app::ArgReader reader("start_notices", shell::Json::object());
    auto reply = entry.body(app, reader);
    return reply ? reply->dump() : "failure: " + reply.error();
  }
  return "no entry start_notices";
}

TEST(StartNotices, ThePageReadsWhatTheStartHadToSayInItsOrder) {
  shell::App quiet;
  EXPECT_EQ(start_notices(quiet), "[]") << "an application that recorded nothing";

  shell::App waiting;
  auto notices = std::make_shared<app::StartNotices>();
  notices->texts = {app::restore_waits_for_room_notice(), "ikinci"};
  waiting.manage(notices);
  // Dumping both sides as JSON arrays makes the order of the two texts count as well.
  EXPECT_EQ(start_notices(waiting), shell::Json::array({app::restore_waits_for_room_notice(), "ikinci"}).dump());
}

}  // namespace
