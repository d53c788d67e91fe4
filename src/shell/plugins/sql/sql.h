// The page's SQL bridge (load, select, execute, close) over the process's pools by URL. It knows no
// database of its own: what a database needs when it is loaded comes with the load's plan.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/db.h"
#include "db/migrations.h"
#include "db/pool_registry.h"
#include "util/result.h"

namespace shell::sql {

// The bridge's values and rows, in the shell's JSON type (keys keep their order).
using Json = nlohmann::ordered_json;
using OrderedJson = nlohmann::ordered_json;

// What a load needs beyond the URL: where relative file names live, and the schema its caller gives
// that URL (its migrations and what the database keeps beside them), or none.
struct LoadPlan {
  std::filesystem::path config_dir;
  const db::Schema* schema = nullptr;
};

// The file behind a URL "sqlite:<file name>" inside `config_dir`. Only a plain file name is
// accepted: the page names its database, never a path elsewhere on the disk.
util::Result<std::filesystem::path> database_file(std::string_view url, const std::filesystem::path& config_dir);

// "plugin:sql|load": opens (creating the folder and the file) and registers the database, applying
// the plan's schema first when it has one. A URL already loaded answers with the same pool, once the
// schema's on_reopen hook has run (its failure passed over). A failure registers nothing. Answers
// the URL, which names the database in every later call.
util::Result<std::string> load(db::PoolRegistry& registry, std::string_view url, const LoadPlan& plan);

// "plugin:sql|select": the rows of one statement, each an object keyed by column name in column
// order. `values` bind "$N" (and "?N") to the N-th value, plain "?" by position; an integral number
// binds as INTEGER, any other number as REAL, a string as TEXT, a boolean as 0/1, null as NULL.
util::Result<OrderedJson> select(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                 const Json& values);

// The same rows as one JSON text, written straight from the statement's columns (what the page is
// sent): integers as integers, reals as the JSON writer writes them, text (bytes that are not UTF-8
// as U+FFFD), null, and a blob as the list of its bytes. A `lane` is the page's key of a group of
// selects in which the latest wins: the select cancels the one still in flight under it, and fails
// with "interrupted" when a later select of the lane cancels it.
util::Result<std::string> select_text(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                      const Json& values, std::string_view lane = {});

// "plugin:sql|execute": runs one statement, committed by itself; answers [rowsAffected, lastInsertId].
util::Result<OrderedJson> execute(const db::PoolRegistry& registry, std::string_view url, std::string_view query,
                                  const Json& values);

// "plugin:sql|close": unregisters the pool of `url`, or of every URL when none is given. Answers
// true when something was closed.
bool close(db::PoolRegistry& registry, const std::optional<std::string>& url);

}  // namespace shell::sql
