// The desktop command table: the one place where the shell's bridge meets the shop's commands.
// Each area contributes its entries; the dispatcher matches the name exactly, reads the arguments and
// runs the body inline (sync) or on the shell's async runtime (async).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "shell/shell.h"
#include "util/result.h"

namespace app {

// Reads the payload's keys by kind. Every failure is already the full bridge message
// ("invalid args `{}` for command `{}`: {}"), so a body returns it unchanged.
class ArgReader {
 public:
  ArgReader(std::string_view command, const shell::Json& payload);

  util::Result<std::int64_t> integer(std::string_view key) const;
  util::Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
  util::Result<std::string> text(std::string_view key) const;
  util::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  util::Result<std::optional<std::uint16_t>> optional_port(std::string_view key) const;
  util::Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;

  // A record: the reader gets the value under `key` as compact JSON text and answers the record or
  // its reason, which is framed into the bridge message here.
  template <class T>
  util::Result<T> record(std::string_view key, util::Result<T> (*read)(std::string_view json_text)) const {
    auto text = record_text(key);
    if (!text) return util::fail(text.error());
    auto value = read(*text);
    if (!value) return util::fail(invalid(key, value.error()));
    return value;
  }

  // "invalid args `{key}` for command `{command}`: {reason}"
  std::string invalid(std::string_view key, std::string_view reason) const;
  std::string_view command() const { return command_; }

 private:
  util::Result<std::string> record_text(std::string_view key) const;
  std::string command_;
  const shell::Json& payload_;
};

enum class Runs { Sync, Async };

// A body reads its arguments first (a failure there is the reply), then does its work.
using Body = std::function<util::Result<shell::Json>(shell::App&, const ArgReader&)>;

struct Entry {
  std::string name;
  Runs runs;
  Body body;
};

// Entries contributed by each area (defined beside the area's commands in src/app).
std::vector<Entry> folder_entries();   // open_data_folder, data_folder_path
std::vector<Entry> profile_entries();  // get_shop_profile, save_shop_profile
std::vector<Entry> store_entries();    // purge_records, backup_database, restore_database, write_binary_file
std::vector<Entry> trade_entries();    // purchases, edits, sales, collections
std::vector<Entry> server_entries();   // the server's lifecycle and status
std::vector<Entry> pairing_entries();  // pairing, the paired devices and the audit log
std::vector<Entry> start_entries();    // start_notices

// The shop database's pool, looked up afresh for every call: shopdb::kNotLoaded until the
// interface has loaded shopdb::kUrl.
util::Result<db::PoolHandle> main_pool(shell::App& app);

// The shell's command handler over every entry above. Declines a name it does not hold.
shell::CommandHandler command_table();

// The same handler over the given entries. Names match exactly (byte for byte, case-sensitive);
// where two entries share a name the first one counts. Sync bodies run and answer before the
// handler returns; async ones run on `app.spawn` and answer from there. A body that throws answers
// the exception's text rather than taking the process down.
shell::CommandHandler command_table(std::vector<Entry> entries);

}  // namespace app
