#include "app/command_table.h"
#include "app/startup.h"

namespace app {

namespace {

using Reply = util::Result<shell::Json>;

// What this start has to tell the user, as a list of texts; none when the start had nothing to say.
Reply start_notices(shell::App& app, const ArgReader&) {
  shell::Json texts = shell::Json::array();
  if (auto notices = app.state<StartNotices>()) {
    for (const auto& text : notices->texts) texts.push_back(text);
  }
  return texts;
}

}  // namespace

std::vector<Entry> start_entries() {
  return {
      {"start_notices", Runs::Sync, start_notices},
  };
}

}  // namespace app
