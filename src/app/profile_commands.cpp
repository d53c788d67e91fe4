/*
 * Reads and saves the shop profile, answering both commands with the profile in the same JSON
 * form.
 */
#include "app/command_table.h"
#include "setup/setup.h"

namespace app {

namespace {

using Reply = util::Result<shell::Json>;

shell::Json profile_reply(const setup::ShopProfile& profile) { return shell::Json(setup::to_json(profile)); }

Reply get_shop_profile(shell::App&, const ArgReader&) { return profile_reply(setup::load()); }

Reply save_shop_profile(shell::App&, const ArgReader& args) {
  auto profile = args.record<setup::ShopProfile>("profile", &setup::read_profile);
  // A profile that cannot be read ends the command here, before anything is saved.
  if (!profile) return util::fail(profile.error());
  auto saved = setup::save(*profile);
  if (!saved) return util::fail(saved.error());
  // Answers with the profile save() returned, not the one the page sent.
  return profile_reply(*saved);
}

}  // namespace

std::vector<Entry> profile_entries() {
  return {
      {"get_shop_profile", Runs::Sync, get_shop_profile},
      {"save_shop_profile", Runs::Async, save_shop_profile},
  };
}

}  // namespace app
