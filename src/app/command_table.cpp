/*
 * Joins the areas' entries in the order listed, which decides the winner when two areas use one
 * name.
 */
#include "app/command_table.h"

namespace app {

shell::CommandHandler command_table() {
  std::vector<Entry> entries;
  for (auto area :
       {folder_entries, profile_entries, store_entries, trade_entries, server_entries, pairing_entries, start_entries}) {
    for (auto& entry : area()) entries.push_back(std::move(entry));
  }
  return command_table(std::move(entries));
}

}  // namespace app
